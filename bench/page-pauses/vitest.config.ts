import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'node',
    include: ['bench/page-pauses/*.measure.ts'],
    testTimeout: 300_000,
    hookTimeout: 120_000,
  },
});
