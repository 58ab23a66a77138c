import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'node',
    include: ['bench/background-page/*.measure.ts'],
    testTimeout: 300_000,
    hookTimeout: 120_000,
  },
});
