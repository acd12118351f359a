import { defineConfig } from 'vitest/config';

// Unit tests only: pure logic in Node. The browser tests have their own config.
export default defineConfig({
  test: {
    include: ['tests/unit/**/*.test.ts'],
    environment: 'node',
    maxWorkers: 1,
    watch: false,
  },
});
