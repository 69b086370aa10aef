import { before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { promisify } from 'node:util';
import { appPath, launchApp, waitForPage } from './lib/app.mjs';
import { sharePageBase } from './lib/build-config.mjs';
import { runLaterStart } from './lib/direct-start.mjs';
import { useApp } from './lib/fixture.mjs';
import { focusedWindow, focusRoot, hideWindow, visibleWindows } from './lib/focus.mjs';
import { invoke } from './lib/page.mjs';
import { takeEvents, watchEvents } from './lib/page-events.mjs';
import { waitFor } from './lib/wait.mjs';
import { findWindow, windowGeometry } from './lib/window.mjs';
import { requestWindowClose } from './lib/x11.mjs';

const exec = promisify(execFile);
const base = sharePageBase();
const open = (slug) => ({ slug, fork: false });
const fork = (slug) => ({ slug, fork: true });

// The running window is back on screen and holds the keyboard focus, and it is the only one.
async function assertBroughtForward(id, what) {
  await waitFor(async () => (await windowGeometry(id)).mapState === 'IsViewable', {
    what: `the window to be shown again (${what})`,
  });
  await waitFor(async () => (await focusedWindow()) === id, { what: `the window to get the focus (${what})` });
  assert.deepEqual(await visibleWindows(), [id], what);
}

// A later start hands its command line over and ends at once with 0, before it sets anything up.
function assertHandedOver(run, what) {
  assert.deepEqual(
    { code: run.code, signal: run.signal, leftBehind: run.leftBehind },
    { code: 0, signal: null, leftBehind: [] },
    `${what}; its output: ${run.output}`,
  );
}

describe('a later start while the application runs', () => {
  const ctx = useApp({ name: 'first' });
  let windowId;
  before(async () => {
    windowId = await ctx.app.window();
    await watchEvents(ctx.app.session, ['open-share']);
  });

  // Hides the running window and takes its focus away, then starts the program again.
  async function laterStart(args, options) {
    await hideWindow(windowId);
    await focusRoot();
    return runLaterStart(args, options);
  }

  it('ends with 0 and brings the running window forward, telling the page of the first share link only', async () => {
    const { session } = ctx.app;
    // The deep-link plugin takes a command line of exactly one vespra link, the argument scan
    // every argument: a lone vespra share link arrives both ways.
    const cases = [
      { what: 'no arguments', args: [], shares: [] },
      {
        what: 'one vespra://p/ link',
        args: ['vespra://p/AbCdE12345'],
        shares: [open('AbCdE12345'), open('AbCdE12345')],
      },
      {
        what: 'one vespra://fork/ link with a query',
        args: ['vespra://fork/ZyXwV98765?from=mail'],
        shares: [fork('ZyXwV98765'), fork('ZyXwV98765')],
      },
      { what: 'one share-page link', args: [`${base}/p/Https12345`], shares: [open('Https12345')] },
      {
        what: 'a link and a further argument',
        args: ['vespra://p/First12345', '--verbose'],
        shares: [open('First12345')],
      },
      {
        what: 'an argument, then a link',
        args: ['--verbose', `${base}/p/Later12345#top`],
        shares: [open('Later12345')],
      },
      {
        what: 'two links',
        args: ['vespra://fork/First12345', 'vespra://p/Secnd12345'],
        shares: [fork('First12345')],
      },
      { what: 'an argument holding "|"', args: ['x|vespra://p/Piped12345'], shares: [open('Piped12345')] },
      { what: 'a vespra link that is no share link', args: ['vespra://settings/account'], shares: [] },
      { what: 'a nine-letter slug', args: ['vespra://p/Short1234'], shares: [] },
      { what: 'a share link of another host', args: ['https://example.com/p/Other12345'], shares: [] },
    ];
    for (const { what, args, shares } of cases) {
      const run = await laterStart(args);
      assertHandedOver(run, what);
      const events = await takeEvents(session);
      assert.deepEqual(events, shares.map((payload) => ({ event: 'open-share', payload })), what);
      assert.deepEqual(await invoke(session, 'share_take_pending'), shares[0] ?? null, what);
      assert.equal(await invoke(session, 'share_take_pending'), null, `${what}, taken again`);
      await assertBroughtForward(windowId, what);
    }
  });

  it('hands the activation token of the desktop that started it to the running window', async () => {
    const token = 'vespra-e2e-launch-1';
    assertHandedOver(await laterStart([], { env: { XDG_ACTIVATION_TOKEN: token } }), 'a start with a token');
    await assertBroughtForward(windowId, 'a start with a token');
    const { stdout } = await exec('xprop', ['-id', String(windowId), '_NET_STARTUP_ID']);
    assert.equal(stdout.trim(), `_NET_STARTUP_ID(UTF8_STRING) = "${token}"`);
  });

  it('keeps only the newest of two links the page has not taken', async () => {
    const { session } = ctx.app;
    assertHandedOver(await laterStart(['vespra://p/Older12345']), 'the first link');
    assertHandedOver(await laterStart([`${base}/p/Newer12345`]), 'the second link');
    await takeEvents(session);
    assert.deepEqual(await invoke(session, 'share_take_pending'), open('Newer12345'));
    assert.equal(await invoke(session, 'share_take_pending'), null);
  });
});

// Links on the first instance's own command line: the setup hook takes what the deep-link plugin
// recorded, before the page has any listener; the page takes it when it starts.
const firstStarts = [
  { what: 'a vespra share link', link: 'vespra://fork/Start12345', pending: fork('Start12345') },
  { what: 'a vespra link that is no share link', link: 'vespra://library', pending: null },
  {
    what: 'a share-page link (the deep-link plugin takes only vespra links)',
    link: `${base}/p/Https12345`,
    pending: null,
  },
];
for (const { what, link, pending } of firstStarts) {
  describe(`a first start with ${what}`, () => {
    const ctx = useApp({ name: 'started-with-link', args: [link] });

    it(pending ? 'leaves the share pending for the page' : 'leaves no share pending', async () => {
      const { session } = ctx.app;
      assert.deepEqual(await invoke(session, 'share_take_pending'), pending);
      assert.equal(await invoke(session, 'share_take_pending'), null);
    });
  });
}

describe('a first instance that was killed', () => {
  it('leaves nothing that keeps the next start from becoming the first', async () => {
    const killed = await launchApp({ name: 'killed' });
    let next = null;
    try {
      await waitForPage(killed.session);
      process.kill(killed.pid, 'SIGKILL');
      assert.equal(await killed.waitExit(), 128 + 9);

      // A start that only handed over would end before WebDriver had a window to drive.
      next = await launchApp({ name: 'after-kill' });
      await waitForPage(next.session);
      const id = await next.window();
      assert.deepEqual(await visibleWindows(), [id]);
      assertHandedOver(await runLaterStart(['vespra://p/Again12345']), 'a start after that');
      assert.deepEqual(await invoke(next.session, 'share_take_pending'), open('Again12345'));
    } finally {
      await killed.quit();
      await next?.quit();
    }
  });
});

describe('a restart', () => {
  const threads = (pid) => readdirSync(`/proc/${pid}/task`).filter((t) => t !== String(pid));
  const commandLine = (pid) => readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').slice(0, -1);

  it('replaces the program in the same process, whose window comes back and which later starts reach', async () => {
    const link = 'vespra://p/Again12345';
    const app = await launchApp({ name: 'restarting', args: [link] });
    try {
      await waitForPage(app.session);
      const { pid } = app;
      const before = new Set(threads(pid));
      // Sent after this script has answered: the process that would answer is about to be replaced.
      await app.session.execute(`setTimeout(() => window.webkit.messageHandlers.ipc.postMessage(
        { cmd: 'plugin:process|restart', args: {} }), 100);`);
      // The process runs threads again, none of them the old program's.
      await waitFor(
        () => {
          const now = threads(pid);
          return now.length > 0 && now.every((t) => !before.has(t));
        },
        { what: 'the program to be replaced', timeoutMs: 20_000 },
      );
      const id = await findWindow(pid);
      assert.equal(app.exitCode(), null, 'the process ended');
      assert.deepEqual(commandLine(pid), [appPath(), link]);
      assert.deepEqual(await visibleWindows(), [id], 'one window, the new one');

      await hideWindow(id);
      await focusRoot();
      assertHandedOver(await runLaterStart([]), 'a later start');
      await assertBroughtForward(id, 'after a later start');

      await requestWindowClose(id);
      assert.equal(await app.waitExit(), 0);
    } finally {
      // The driver lost the process when its program was replaced: end it here.
      if (app.exitCode() === null) process.kill(app.pid, 'SIGTERM');
      await app.quit();
    }
  });
});
