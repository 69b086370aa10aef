// The update download as the page shows it: 64 MiB from a release server of ours on 127.0.0.1,
// one progress event per piece received, batched per main-loop tick, the banner's percentage
// following. Reports the page's longest task while it runs (a ping through a MessageChannel
// measures the longest stretch between two tasks; the event batches are timed on their own too).
// The release is signed with another key and is no program, so nothing is installed.
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import './lib/bench-env.mjs';
import { withBenchApp } from './lib/bench-app.mjs';
import { waitFor } from '../e2e/lib/wait.mjs';

const BYTES = 64 * 1024 * 1024;
const LONG_TASK_MS = 50; // what browsers call a long task

const DOWNLOAD = `
const done = arguments[0];
const store = window.__vespra.updateStore;
let batches = 0, events = 0, longestBatch = 0, longestGap = 0, last = performance.now(), pinging = true;
const channel = new MessageChannel();
channel.port1.onmessage = () => {
  const now = performance.now();
  longestGap = Math.max(longestGap, now - last);
  last = now;
  if (pinging) channel.port2.postMessage(0);
};
const pageDispatch = window.__vespraIpc.dispatch;
window.__vespraIpc.dispatch = (batch) => {
  const start = performance.now();
  pageDispatch(batch);
  longestBatch = Math.max(longestBatch, performance.now() - start);
  batches++;
  events += batch.length;
};
const percents = [];
const stop = store.subscribe((s) => { if (s.progress !== null && percents.at(-1) !== s.progress) percents.push(s.progress); });
channel.port2.postMessage(0);
const start = performance.now();
let downloaded = null;
const watch = store.subscribe((s) => { if (s.progress === 100 && downloaded === null) downloaded = performance.now() - start; });
store.getState().installUpdate().then(() => {
  pinging = false;
  stop();
  watch();
  window.__vespraIpc.dispatch = pageDispatch;
  const s = store.getState();
  done({ downloaded, answered: performance.now() - start, batches, events, longestBatch, longestGap, percents: percents.length, last: percents.at(-1), status: s.status, error: s.error });
});`;

async function main() {
  const root = mkdtempSync(join(tmpdir(), 'vespra-bench-update-'));
  const artefact = randomBytes(BYTES);
  writeFileSync(join(root, 'vespra.gz'), artefact);
  for (const name of ['release', 'other'])
    execFileSync('minisign', ['-G', '-W', '-p', join(root, `${name}.pub`), '-s', join(root, `${name}.key`)], {
      stdio: 'ignore',
    });
  execFileSync('minisign', ['-S', '-s', join(root, 'other.key'), '-m', join(root, 'vespra.gz')], { stdio: 'ignore' });
  const signature = readFileSync(join(root, 'vespra.gz.minisig')).toString('base64');

  let origin;
  const server = http.createServer((req, res) => {
    if (req.url === '/latest.json') {
      const entry = { url: `${origin}/vespra.gz`, signature };
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ version: '0.8.0', platforms: { 'linux-x86_64': entry, 'linux-aarch64': entry } }));
    } else {
      res.writeHead(200, { 'Content-Type': 'application/gzip', 'Content-Length': artefact.length });
      res.end(artefact);
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  origin = `http://127.0.0.1:${server.address().port}`;
  const env = {
    VESPRA_TEST_UPDATER_ENDPOINT: `${origin}/latest.json`,
    VESPRA_TEST_UPDATER_PUBKEY: readFileSync(join(root, 'release.pub')).toString('base64'),
  };
  try {
    await withBenchApp(
      'update-download',
      async (app) => {
        const { session } = app;
        await session.setTimeouts({ script: 120_000 });
        await waitFor(() => session.execute('return window.__vespra.updateStore.getState().status === "available"'), {
          what: 'the check at start to find the release',
        });
        const r = await session.executeAsync(DOWNLOAD);
        if (r.status !== 'error' || !r.error.startsWith('The update is signed with another key') || r.last !== 100)
          throw new Error(`unexpected end: ${JSON.stringify(r)}`);
        const mbps = BYTES / 1e6 / (r.downloaded / 1000);
        console.log(
          `update_download: 64 MiB over loopback in ${r.downloaded.toFixed(0)} ms (${mbps.toFixed(0)} MB/s) with ` +
            `${r.events} events in ${r.batches} batches, ${r.percents} percentages shown; longest event batch ` +
            `${r.longestBatch.toFixed(1)} ms, longest task ${r.longestGap.toFixed(1)} ms ` +
            `(long task threshold ${LONG_TASK_MS} ms) ${r.longestGap <= LONG_TASK_MS ? 'PASS' : 'FAIL'}; answered after ` +
            `${r.answered.toFixed(0)} ms (refused: signed with another key)`,
        );
      },
      { env },
    );
  } finally {
    server.close();
    rmSync(root, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(`update_download: ${e.message}`);
  process.exitCode = 1;
});
