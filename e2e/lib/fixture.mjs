// Hooks for a test group that shares one running application.
import { before, after, afterEach } from 'node:test';
import { basename } from 'node:path';
import { launchApp, waitForPage } from './app.mjs';

// Starts the application before the group's tests and quits it after them; a failing test leaves
// a screenshot under $VESPRA_OUT/screenshots. `ctx.app` is the running App.
export function useApp(options = {}) {
  const ctx = { app: null };
  before(async () => {
    ctx.app = await launchApp(options);
    await waitForPage(ctx.app.session);
  });
  afterEach(async (t) => {
    if (t.passed || !ctx.app) return;
    const file = await ctx.app.screenshot(`${basename(process.argv[1] ?? '', '.mjs')}-${t.name}`);
    t.diagnostic(`screenshot: ${file}`);
  });
  after(async () => {
    await ctx.app?.quit();
  });
  return ctx;
}
