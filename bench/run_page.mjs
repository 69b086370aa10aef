// Runs from the page of the real window, against fakes on 127.0.0.1:
//  - throughput: 1,000 quiet one-model run_prompt_multi calls, 8 in flight, the fake answering at
//    once. Target: at least 300 calls/s. Measured twice: for an Ollama model (nothing to read from
//    the credential store) and for a custom endpoint, whose record and key are read from the
//    Secret Service for every model, as in use.
//  - added latency to the page: the fake writes one piece more than 50 ms after the request; time
//    from that write to the page's "model-delta" handler (both clocks are the machine's; the
//    page's counts in whole milliseconds, so the figures are coarse).
// Needs a test-hooks build (VESPRA_APP); uses DISPLAY or a private Xvfb, and runs itself again
// inside a private D-Bus session with an unlocked keyring.
import { spawn } from 'node:child_process';
import http from 'node:http';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import './lib/bench-env.mjs';
import { launchApp, waitForPage } from '../e2e/lib/app.mjs';
import { freshHome } from '../e2e/lib/fresh-home.mjs';
import { invoke } from '../e2e/lib/page.mjs';
import { now, startSseFake } from '../e2e/lib/sse-fake.mjs';
import { startXvfb } from '../e2e/lib/xvfb.mjs';

const here = fileURLToPath(import.meta.url);

const CALLS = 1000;
const IN_FLIGHT = 8;
const WARM_UP = 50;
const TARGET_CALLS_PER_S = 300;
const LATENCY_RUNS = 100;

const SESSION_SCRIPT = `
printf %s vespra-bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
gdbus wait --session --timeout 10 org.freedesktop.secrets || exit 1
exec "$@"`;

const THROUGHPUT = `
const [calls, inFlight, warmUp, model, ollamaUrl, done] = arguments;
const ipc = window.webkit.messageHandlers.ipc;
let failures = 0, first = null;
const run = async (i) => {
  const request = { run_id: 'tp-' + i, prompt_text: 'Go', variables: {}, models: [model], quiet: true, ollama_url: ollamaUrl };
  const envelope = JSON.parse(await ipc.postMessage({ cmd: 'run_prompt_multi', args: { request } }));
  if (!envelope.ok || envelope.value.results[0].output !== 'instant' || envelope.value.results[0].error !== null) {
    failures++;
    first ??= JSON.stringify(envelope);
  }
};
const loop = async (from, to) => {
  let next = from;
  const worker = async () => { while (next < to) await run(next++); };
  await Promise.all(Array.from({ length: inFlight }, worker));
};
(async () => {
  await loop(0, warmUp);
  const start = performance.now();
  await loop(warmUp, warmUp + calls);
  done({ ms: performance.now() - start, failures, first });
})().catch((e) => done({ error: String(e) }));`;

const LATENCY = `
const [runs, model, done] = arguments;
const ipc = window.webkit.messageHandlers.ipc;
const call = async (cmd, args) => {
  const envelope = JSON.parse(await ipc.postMessage({ cmd, args }));
  if (!envelope.ok) throw new Error(cmd + ': ' + envelope.error);
  return envelope.value;
};
const seen = {};
const pageDispatch = window.__vespraIpc.dispatch;
window.__vespraIpc.dispatch = (batch) => {
  const at = performance.timeOrigin + performance.now();
  for (const item of batch)
    if (item.event === 'model-delta' && !(item.payload.key in seen)) seen[item.payload.key] = at;
  pageDispatch(batch);
};
(async () => {
  await call('plugin:event|listen', { event: 'model-delta', handler: 920001 });
  for (let i = 0; i < runs; i++) {
    const key = 'lat-' + i;
    await call('run_prompt_multi', { request: { run_id: key, prompt_text: 'Go', variables: {}, models: [{ ...model, id: key, key }] } });
  }
  await call('plugin:event|unlisten', { event: 'model-delta', eventId: 920001 });
  window.__vespraIpc.dispatch = pageDispatch;
  done({ seen });
})().catch((e) => done({ error: String(e) }));`;

// Ollama's chat lines, answered at once.
async function startOllamaFake() {
  const server = http.createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      res.writeHead(200, { 'Content-Type': 'application/x-ndjson' });
      res.end('{"message":{"content":"instant"},"done":false}\n{"message":{"content":""},"done":true,"done_reason":"stop"}\n');
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((r) => {
      server.closeAllConnections();
      server.close(r);
    }),
  };
}

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
}
const ms = (v) => `${v.toFixed(2)} ms`;

async function inner() {
  const fake = await startSseFake((id) =>
    id.startsWith('lat-')
      ? [{ delayMs: 60, text: 'late' }, { finish: ['stop', 1, 1] }]
      : [{ text: 'instant' }, { finish: ['stop', 1, 1] }],
  );
  const ollama = await startOllamaFake();
  let app;
  try {
    app = await launchApp({ name: 'run-page-bench', env: { NO_AT_BRIDGE: '1' } });
    await waitForPage(app.session);
    await app.session.setTimeouts({ script: 300_000 });
    await invoke(app.session, 'custom_endpoint_set', { id: 'bench', name: 'Fake', baseUrl: fake.origin, apiKey: 'k' });
    const model = { id: 'instant', name: 'Instant', provider: 'custom', endpoint_id: 'bench' };

    let ok = true;
    const kinds = [
      ['an Ollama model', { id: 'instant', name: 'Instant', provider: 'ollama' }, ollama.origin],
      ['a custom endpoint (record read from the Secret Service per model)', model, null],
    ];
    for (const [what, m, ollamaUrl] of kinds) {
      const tp = await app.session.executeAsync(THROUGHPUT, CALLS, IN_FLIGHT, WARM_UP, m, ollamaUrl);
      if (tp.error) throw new Error(tp.error);
      const rate = (CALLS / tp.ms) * 1000;
      const pass = tp.failures === 0 && rate >= TARGET_CALLS_PER_S;
      ok &&= pass;
      console.log(
        `run_page throughput, ${what}: ${CALLS} quiet one-model runs, ${IN_FLIGHT} in flight, in ${ms(tp.ms)} = ` +
          `${rate.toFixed(0)} calls/s (target >= ${TARGET_CALLS_PER_S}), ${tp.failures} failed` +
          `${tp.first ? ` (first: ${tp.first})` : ''} ${pass ? 'PASS' : 'FAIL'}`,
      );
    }

    const lat = await app.session.executeAsync(LATENCY, LATENCY_RUNS, model);
    if (lat.error) throw new Error(lat.error);
    const delays = [];
    for (const w of fake.writes.filter((x) => x.model.startsWith('lat-')))
      if (lat.seen[w.model] !== undefined) delays.push(lat.seen[w.model] - w.at);
    console.log(
      `run_page latency: piece written -> page handler over ${delays.length} runs: median ${ms(quantile(delays, 0.5))}, ` +
        `p99 ${ms(quantile(delays, 0.99))}, max ${ms(Math.max(...delays))} (page clock in whole ms)`,
    );
    if (!ok || delays.length !== LATENCY_RUNS) process.exitCode = 1;
  } finally {
    await app?.quit().catch(() => {});
    await fake.close();
    await ollama.close();
  }
}

async function outer() {
  const out = process.env.VESPRA_OUT;
  mkdirSync(out, { recursive: true });
  const xvfb = process.env.DISPLAY ? null : await startXvfb(join(out, 'run-page-xvfb.log'));
  const home = freshHome('vespra-bench-');
  const env = { ...process.env, ...home.env, VESPRA_RUN_PAGE_INNER: '1', NO_AT_BRIDGE: '1' };
  if (xvfb) env.DISPLAY = xvfb.display;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  try {
    const child = spawn('dbus-run-session', ['--', 'sh', '-c', SESSION_SCRIPT, 'sh', process.execPath, here], {
      env,
      stdio: ['ignore', 'inherit', 'inherit'],
    });
    process.exitCode = await new Promise((r) => child.once('exit', (code) => r(code ?? 1)));
  } finally {
    home.remove();
    await xvfb?.stop();
  }
}

(process.env.VESPRA_RUN_PAGE_INNER ? inner() : outer()).catch((e) => {
  console.error(`run_page: ${e.message}`);
  process.exitCode = 1;
});
