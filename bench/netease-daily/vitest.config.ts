import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'node',
    include: ['bench/netease-daily/*.measure.ts'],
    testTimeout: 300_000,
    hookTimeout: 180_000,
  },
});
