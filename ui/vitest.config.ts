// The page's unit tests: plain logic, no browser (the browser tests are
// tests/*.test.mjs, run by node).
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['tests/unit/**/*.test.ts'],
    environment: 'node',
  },
});
