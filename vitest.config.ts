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
    // The internal theme packs are read as text; without this Vitest hands every CSS file over empty.
    css: { include: [/web\/themes\//] },
    include: ['web/**/*.test.ts', 'web/**/*.test.tsx', 'src/platform/bridge/*.test.ts', 'tools/**/*.test.ts'],
  },
});
