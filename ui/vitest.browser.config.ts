import { defineConfig } from 'vitest/config';

// Browser tests: Node drives Debian's Chromium through Playwright, one file at
// a time (each file starts its own browser).
export default defineConfig({
  test: {
    include: ['tests/browser/**/*.test.ts'],
    environment: 'node',
    fileParallelism: false,
    maxWorkers: 1,
    testTimeout: 60_000,
    hookTimeout: 120_000,
    watch: false,
  },
});
