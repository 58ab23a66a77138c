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
    include: ['web/**/*.test.ts', 'web/**/*.test.tsx', 'src/platform/bridge/*.test.ts'],
  },
});
