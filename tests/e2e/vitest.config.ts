import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/e2e/**/*.e2e.test.ts'],
    setupFiles: ['tests/e2e/setup.ts'],
    // Every file starts its own copy of the app; one at a time keeps memory and timing predictable.
    fileParallelism: false,
    // These limits only catch a test that never ends: an app start alone can take a minute on a
    // loaded two-core machine, so each wait inside a test carries its own deadline.
    testTimeout: 300_000,
    hookTimeout: 300_000,
  },
});
