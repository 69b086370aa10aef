import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config';

export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      environment: 'jsdom',
      include: ['src/**/*.test.{ts,tsx}'],
      // Host calls time out on their own after 10 s; leave room for start-up and shutdown.
      testTimeout: 30_000,
      hookTimeout: 30_000,
      restoreMocks: true,
    },
  }),
);
