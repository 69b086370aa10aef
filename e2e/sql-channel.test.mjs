import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { useApp } from './lib/fixture.mjs';
import { inPage, LIBRARY_DB, waitForLibraryLoad } from './lib/in-page.mjs';
import { sleep } from './lib/wait.mjs';

// The shell's own limit for ending the runtime is 3 s; the rest is the process going away.
const EXIT_WITHIN_MS = 8_000;

describe('a statement that never ends', () => {
  const ctx = useApp({ name: 'endless-query' });

  it('does not keep the application from exiting 0 when the window closes', async () => {
    await waitForLibraryLoad(ctx.app.session);
    await ctx.app.session.execute(
      `window.__endless = window.webkit.messageHandlers.ipc.postMessage({ cmd: 'plugin:sql|select', args: {
        db: ${JSON.stringify(LIBRARY_DB)},
        query: 'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c',
        values: [] } });`,
    );
    await sleep(500);
    const state = await inPage(
      ctx.app.session,
      `return Promise.race([window.__endless.then(() => 'answered'), new Promise((r) => setTimeout(() => r('running'), 50))]);`,
    );
    assert.equal(state, 'running');
    await ctx.app.requestClose();
    assert.equal(await ctx.app.waitExit(EXIT_WITHIN_MS), 0);
  });
});
