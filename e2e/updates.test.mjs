// Updates end to end: a copy of the built program in a folder of its own, a release made by
// scripts/release-artifact and signed by minisign, served by a release server of ours on
// 127.0.0.1; the banner, the Settings section, a refused install and one that replaces the
// program file and restarts into it in the same process.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import {
  appendFileSync,
  copyFileSync,
  createReadStream,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  rmSync,
  statSync,
} from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { isDeepStrictEqual } from 'node:util';
import { appPath, launchApp, waitForPage } from './lib/app.mjs';
import { clickButton } from './lib/ui.mjs';
import { sleep, waitFor } from './lib/wait.mjs';
import { findWindow } from './lib/window.mjs';
import { requestWindowClose } from './lib/x11.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const releaseScript = join(here, '..', 'scripts', 'release-artifact');
const NOT_SIGNED_BY_US = 'The update is signed with another key; nothing was installed.';

const sha256 = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

// The release server: the manifest offers `version` with `entry`; the artefact goes out with or
// without its length, at full speed or in slow pieces. Counts every request by path.
async function startReleaseServer(folder) {
  const state = {
    version: '0.7.0',
    entry: null,
    manifestStatus: 200,
    withLength: true,
    pieceDelayMs: 0,
    counts: {},
  };
  const server = http.createServer(async (req, res) => {
    state.counts[req.url] = (state.counts[req.url] ?? 0) + 1;
    if (req.url === '/latest.json') {
      const body = JSON.stringify({
        version: state.version,
        notes: 'Faster runs and a calmer banner.',
        pub_date: '2026-03-01T10:00:00Z',
        platforms: state.entry ?? {},
      });
      res.writeHead(state.manifestStatus, { 'Content-Type': 'application/json' });
      res.end(state.manifestStatus === 200 ? body : 'maintenance');
      return;
    }
    const file = join(folder, req.url.slice(1));
    if (!req.url.endsWith('.gz') || req.url.includes('..')) {
      res.writeHead(404).end();
      return;
    }
    const headers = { 'Content-Type': 'application/gzip' };
    if (state.withLength) headers['Content-Length'] = statSync(file).size;
    res.writeHead(200, headers);
    for await (const piece of createReadStream(file, { highWaterMark: 256 * 1024 })) {
      if (state.pieceDelayMs) await sleep(state.pieceDelayMs);
      if (!res.write(piece)) await new Promise((r) => res.once('drain', r));
    }
    res.end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    state,
    origin: `http://127.0.0.1:${server.address().port}`,
    requests: (path) => state.counts[path] ?? 0,
    close: () => new Promise((r) => server.close(r)),
  };
}

// What the user sees of the banner and of the Settings section.
const banner = (session) =>
  session.execute(`
    const b = document.querySelector('.update-banner');
    return b && {
      text: b.querySelector('.update-banner-text').textContent,
      buttons: [...b.querySelectorAll('button')].map((x) => x.textContent),
      role: b.getAttribute('role'),
    };`);
const section = (session) =>
  session.execute(`
    const s = document.querySelector('.updates-section');
    return s && {
      hint: s.querySelector('.settings-hint').textContent,
      buttons: [...s.querySelectorAll('button')].map((b) => b.textContent + (b.disabled ? ' (disabled)' : '')),
      notes: [...s.querySelectorAll('.updates-note')].map(
        (n) => (n.classList.contains('updates-error') ? 'red: ' : '') + n.textContent),
    };`);
// A manual check, as the Settings button starts it.
const checkFromScript = (session) =>
  session.executeAsync(`const done = arguments[0];
    window.__vespra.updateStore.getState().checkForUpdate().then(() => done(null));`);
const waitForBanner = (session, test, what) =>
  waitFor(
    async () => {
      const b = await banner(session);
      return test(b) && (b ?? true);
    },
    { what, timeoutMs: 20_000 },
  );
const waitForSection = (session, expected) =>
  waitFor(async () => isDeepStrictEqual(await section(session), expected), {
    what: `the Updates section to read ${JSON.stringify(expected)}`,
  }).catch(async (e) => {
    throw new Error(`${e.message}\nit reads ${JSON.stringify(await section(session))}`);
  });

describe('updates', () => {
  let root, app, appFolder, next, server, pubkey, goodSignature, otherSignature, entryFor;
  const env = {};

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'vespra-e2e-updates-'));
    appFolder = join(root, 'installed');
    mkdirSync(appFolder);
    app = join(appFolder, 'vespra');
    copyFileSync(appPath(), app);
    // The release: the same program with a few bytes more, so the replaced file can be told apart.
    next = join(root, 'next', 'vespra');
    mkdirSync(dirname(next));
    copyFileSync(appPath(), next);
    appendFileSync(next, '\nvespra-e2e-next-release\n');

    const keys = join(root, 'keys');
    mkdirSync(keys);
    for (const name of ['release', 'other'])
      execFileSync(
        'minisign',
        ['-G', '-W', '-p', join(keys, `${name}.pub`), '-s', join(keys, `${name}.key`)],
        {
          stdio: 'ignore',
        },
      );
    pubkey = readFileSync(join(keys, 'release.pub')).toString('base64');

    const released = join(root, 'release');
    server = await startReleaseServer(released);
    const printed = execFileSync(
      releaseScript,
      [next, 'v0.8.0', join(keys, 'release.key'), server.origin, released],
      { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] },
    );
    const entry = JSON.parse(printed);
    const [platform] = Object.keys(entry);
    assert.match(platform, /^linux-(x86_64|aarch64)$/);
    assert.equal(entry[platform].url, `${server.origin}/vespra-0.8.0-${platform}.gz`);
    goodSignature = entry[platform].signature;
    const gz = join(released, `vespra-0.8.0-${platform}.gz`);
    const wrong = join(released, 'other.minisig');
    execFileSync('minisign', ['-S', '-s', join(keys, 'other.key'), '-m', gz, '-x', wrong], {
      stdio: 'ignore',
    });
    otherSignature = readFileSync(wrong).toString('base64');
    entryFor = (signature) => ({ [platform]: { url: entry[platform].url, signature } });

    env.VESPRA_TEST_UPDATER_ENDPOINT = `${server.origin}/latest.json`;
    env.VESPRA_TEST_UPDATER_PUBKEY = pubkey;
  });

  after(async () => {
    await server?.close();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  it('checks on request once, offers the release, and refuses one signed with another key', async () => {
    server.state.version = '0.7.0';
    const original = sha256(app);
    const running = await launchApp({ name: 'checks', app, env });
    const { session } = running;
    try {
      await waitForPage(session);
      // The silent check at start found nothing and shows nothing.
      await waitFor(() => server.requests('/latest.json') === 1, { what: 'the check at start' });
      await clickButton(session, '⚙Settings', 'nav.sidebar');
      await waitForSection(session, {
        hint: 'Vespra 0.7.0 checks for a new version each time it starts.',
        buttons: ['Check for updates'],
        notes: [],
      });
      assert.equal(await banner(session), null);

      // Two quick clicks make one check.
      server.state.version = '0.8.0';
      server.state.entry = entryFor(otherSignature);
      await session.execute(`
        const b = [...document.querySelectorAll('.updates-section button')]
          .find((x) => x.textContent === 'Check for updates');
        b.click();
        b.click();`);
      const offered = await waitForBanner(
        session,
        (b) => b?.text === 'Vespra 0.8.0 is available.',
        'the banner',
      );
      assert.deepEqual(offered, {
        text: 'Vespra 0.8.0 is available.',
        buttons: ['Later', 'Update and restart'],
        role: 'status',
      });
      assert.equal(server.requests('/latest.json'), 2);
      await running.screenshot('updates-banner-available');

      await clickButton(session, 'Later', '.update-banner');
      await waitFor(async () => (await banner(session)) === null, { what: 'the banner to hide' });
      await waitForSection(session, {
        hint: 'Vespra 0.7.0 checks for a new version each time it starts.',
        buttons: ['Install 0.8.0 and restart'],
        notes: [],
      });

      // A later check that finds the release again shows the banner again (the page offers no
      // button for a check while a release is offered).
      await checkFromScript(session);
      await waitForBanner(session, (b) => b?.text === 'Vespra 0.8.0 is available.', 'the banner again');

      // The artefact comes slowly and without its length: the banner shows "…", then the refusal.
      server.state.withLength = false;
      server.state.pieceDelayMs = 15;
      await clickButton(session, 'Update and restart', '.update-banner');
      await waitForBanner(
        session,
        (b) => b?.text === 'Downloading Vespra 0.8.0 · …',
        'the download without a length',
      );
      assert.deepEqual(await section(session), {
        hint: 'Vespra 0.7.0 checks for a new version each time it starts.',
        buttons: ['Check for updates (disabled)'],
        notes: ['Downloading 0.8.0…'],
      });
      await running.screenshot('updates-banner-downloading');
      const failed = await waitForBanner(
        session,
        (b) => b?.text.startsWith('Update to'),
        'the failed install',
      );
      assert.deepEqual(failed, {
        text: `Update to 0.8.0 failed: ${NOT_SIGNED_BY_US}`,
        buttons: ['Later', 'Retry'],
        role: 'status',
      });
      await waitForSection(session, {
        hint: 'Vespra 0.7.0 checks for a new version each time it starts.',
        buttons: ['Install 0.8.0 and restart'],
        notes: [`red: ${NOT_SIGNED_BY_US}`],
      });
      await running.screenshot('updates-settings-install-failed');
      assert.equal(sha256(app), original, 'the installed program changed');
      assert.deepEqual(readdirSync(appFolder), ['vespra'], 'a temporary file was left');
      assert.equal(running.exitCode(), null);

      // A check that finds nothing drops the update; a failed check after it is a failed check,
      // with nothing to retry.
      server.state.version = '0.7.0';
      await checkFromScript(session);
      await waitForSection(session, {
        hint: 'Vespra 0.7.0 checks for a new version each time it starts.',
        buttons: ['Check for updates'],
        notes: ['You have the latest version.'],
      });
      server.state.manifestStatus = 503;
      await clickButton(session, 'Check for updates', '.updates-section');
      await waitForSection(session, {
        hint: 'Vespra 0.7.0 checks for a new version each time it starts.',
        buttons: ['Check for updates'],
        notes: ['red: The update server answered 503.'],
      });
      assert.equal(await banner(session), null);
      await running.screenshot('updates-settings-check-failed');
    } finally {
      Object.assign(server.state, { manifestStatus: 200, withLength: true, pieceDelayMs: 0 });
      await running.quit();
    }
  });

  it('installs a good release over the program file and restarts into it in the same process', async () => {
    server.state.version = '0.8.0';
    server.state.entry = entryFor(goodSignature);
    server.state.pieceDelayMs = 10;
    const installedIno = statSync(app).ino;
    const running = await launchApp({ name: 'installs', app, env });
    const { session } = running;
    const pid = running.pid;
    try {
      await waitForPage(session);
      await waitForBanner(session, (b) => b?.text === 'Vespra 0.8.0 is available.', 'the banner at start');
      await clickButton(session, 'Update and restart', '.update-banner');
      const progress = await waitForBanner(
        session,
        (b) => /^Downloading Vespra 0\.8\.0 · \d+%$/.test(b?.text ?? ''),
        'the download with its progress',
      );
      assert.deepEqual(progress.buttons, []);
      await running.screenshot('updates-banner-progress');

      // The file is replaced and this process runs it: /proc names it again (not a deleted file)
      // and it is the new file.
      await waitFor(
        () => {
          try {
            const ino = statSync(app).ino;
            return (
              ino !== installedIno &&
              statSync(`/proc/${pid}/exe`).ino === ino &&
              readlinkSync(`/proc/${pid}/exe`) === app
            );
          } catch {
            return false;
          }
        },
        { what: 'the process to run the new program file', timeoutMs: 60_000 },
      );
      assert.equal(sha256(app), sha256(next));
      assert.deepEqual(readdirSync(appFolder), ['vespra']);
      assert.equal(statSync(app).mode & 0o777, 0o755);
      const id = await findWindow(pid);
      assert.equal(running.exitCode(), null, 'the process ended');

      await requestWindowClose(id);
      assert.equal(await running.waitExit(), 0);
    } finally {
      server.state.pieceDelayMs = 0;
      // The driver lost the process when its program was replaced: end it here.
      if (running.exitCode() === null) process.kill(running.pid, 'SIGTERM');
      await running.quit();
    }
  });
});
