import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'node',
    include: ['bench/backup-restore/*.measure.ts'],
    testTimeout: 1_800_000,
    hookTimeout: 600_000,
  },
});
