import { before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { promisify } from 'node:util';
import { useAccountServices } from './lib/account-services.mjs';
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

// The page takes every share link it is told of and fetches it: the fake API service records
// which. It knows none of these links, so nothing is forked.
const env = {};
const services = useAccountServices(env);
const fetchedSlugs = () => services.fake.routeRequests('shareFetch').map((r) => r.target.slice('/api/public/shares/'.length));

// The page took the link (nothing is left pending) and fetched exactly `slugs` since `seen` fetches.
async function assertPageTook(session, seen, slugs, what) {
  await waitFor(() => fetchedSlugs().length >= seen + slugs.length, { what: `the page to fetch ${what}` });
  assert.equal(await invoke(session, 'share_take_pending'), null, `${what}: left pending`);
  assert.deepEqual(fetchedSlugs().slice(seen), slugs, what);
}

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
  const ctx = useApp({ name: 'first', env });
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
      const seen = fetchedSlugs().length;
      const run = await laterStart(args);
      assertHandedOver(run, what);
      const events = await takeEvents(session);
      assert.deepEqual(events, shares.map((payload) => ({ event: 'open-share', payload })), what);
      // Told twice of a lone vespra link, the page takes it once.
      await assertPageTook(session, seen, shares.slice(0, 1).map((s) => s.slug), what);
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

  it('shows the newer of two links', async () => {
    const { session } = ctx.app;
    services.fake.addShare({ slug: 'Newer12345', title: 'The newer share' });
    const seen = fetchedSlugs().length;
    assertHandedOver(await laterStart(['vespra://p/Older12345']), 'the first link');
    assertHandedOver(await laterStart([`${base}/p/Newer12345`]), 'the second link');
    await takeEvents(session);
    await assertPageTook(session, seen, ['Older12345', 'Newer12345'], 'both links');
    await waitFor(
      () => session.execute(`return document.querySelector('.overlay [role="dialog"] h3')?.textContent === 'The newer share'`),
      { what: 'the newer share in the dialog' },
    );
  });
});

// Links on the first instance's own command line: the setup hook takes what the deep-link plugin
// recorded, before the page has any listener; the page takes it when it starts.
const firstStarts = [
  { what: 'a vespra share link', link: 'vespra://fork/Start12345', taken: ['Start12345'] },
  { what: 'a vespra link that is no share link', link: 'vespra://library', taken: [] },
  {
    what: 'a share-page link (the deep-link plugin takes only vespra links)',
    link: `${base}/p/Https12345`,
    taken: [],
  },
];
for (const { what, link, taken } of firstStarts) {
  describe(`a first start with ${what}`, () => {
    let seen = 0;
    before(() => {
      seen = fetchedSlugs().length;
    });
    const ctx = useApp({ name: 'started-with-link', args: [link], env });

    it(taken.length ? 'leaves the share pending for the page, which takes it' : 'leaves no share pending', async () => {
      await assertPageTook(ctx.app.session, seen, taken, what);
    });
  });
}

describe('a first instance that was killed', () => {
  it('leaves nothing that keeps the next start from becoming the first', async () => {
    const killed = await launchApp({ name: 'killed', env });
    let next = null;
    try {
      await waitForPage(killed.session);
      process.kill(killed.pid, 'SIGKILL');
      assert.equal(await killed.waitExit(), 128 + 9);

      // A start that only handed over would end before WebDriver had a window to drive.
      next = await launchApp({ name: 'after-kill', env });
      await waitForPage(next.session);
      const id = await next.window();
      assert.deepEqual(await visibleWindows(), [id]);
      const seen = fetchedSlugs().length;
      assertHandedOver(await runLaterStart(['vespra://p/Again12345']), 'a start after that');
      await assertPageTook(next.session, seen, ['Again12345'], 'the link of a start after that');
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
    const app = await launchApp({ name: 'restarting', args: [link], env });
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
