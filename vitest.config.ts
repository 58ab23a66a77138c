import { resolve } from 'node:path';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  resolve: {
    alias: {
      '@infra': resolve(import.meta.dirname, 'web/infra'),
      '@web': resolve(import.meta.dirname, 'web'),
    },
  },
  test: {
    environment: 'happy-dom',
    // The suite must pass on a slow, loaded machine (two cores beside other work): a test's work
    // can take many times as long there, so the limits only catch what never ends.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // The internal theme packs are read as text; without this Vitest hands every CSS file over empty.
    css: { include: [/web\/themes\//] },
    include: ['web/**/*.test.ts', 'web/**/*.test.tsx', 'src/platform/bridge/*.test.ts', 'tools/**/*.test.ts'],
  },
});
