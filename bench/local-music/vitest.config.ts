import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'node',
    include: ['bench/local-music/*.measure.ts'],
    testTimeout: 600_000,
    hookTimeout: 300_000,
  },
});
