// Command round trip in the real web view: page → extract_prompt_variables → page, including the
// page's parse of the reply. 2,000 sequential and 2,000 concurrent calls, timed inside the page.
// The page clock is coarse (WebKit rounds performance.now() to 1 ms), so per-call figures come
// from batches of 20 calls and whole-loop totals; single-call times are printed as measured.
// Needs a test-hooks build (VESPRA_APP); uses DISPLAY or a private Xvfb, and a private bus.
import './lib/bench-env.mjs';
import { median, withBenchApp } from './lib/bench-app.mjs';

const CALLS = 2000;
const BATCH = 20;
const TARGET_MEDIAN_MS = 0.5;

const PAGE_SCRIPT = `
const [calls, batch, done] = arguments;
const ipc = window.webkit.messageHandlers.ipc;
const message = { cmd: 'extract_prompt_variables', args: { template: 'Write {{topic}} for {{audience}}.' } };
const call = () => ipc.postMessage(message).then((reply) => {
  const envelope = JSON.parse(reply);
  if (!envelope.ok || envelope.value.length !== 2) throw new Error('unexpected answer ' + reply);
});
(async () => {
  for (let i = 0; i < 200; i++) await call(); // warm-up
  let step = Infinity;
  for (let a = performance.now(), i = 0; i < 1e6; i++) {
    const b = performance.now();
    if (b !== a) { step = Math.min(step, b - a); a = b; }
  }
  const single = [], batches = [];
  const start = performance.now();
  let batchStart = start;
  for (let i = 0; i < calls; i++) {
    const t = performance.now();
    await call();
    const now = performance.now();
    single.push(now - t);
    if ((i + 1) % batch === 0) { batches.push((now - batchStart) / batch); batchStart = now; }
  }
  const sequentialTotal = performance.now() - start;
  const concurrentStart = performance.now();
  const latency = await Promise.all(Array.from({ length: calls }, () => {
    const t = performance.now();
    return call().then(() => performance.now() - t);
  }));
  const concurrentTotal = performance.now() - concurrentStart;
  done({ step, single, batches, sequentialTotal, latency, concurrentTotal });
})().catch((e) => done({ error: String(e) }));`;

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
}
const ms = (v) => `${v.toFixed(3)} ms`;

async function main() {
  await withBenchApp('ipc', async (app) => {
    await app.session.setTimeouts({ script: 300_000 });
    const r = await app.session.executeAsync(PAGE_SCRIPT, CALLS, BATCH);
    if (r.error) throw new Error(r.error);
    const seqMedian = median(r.batches);
    console.log(`ipc_roundtrip: ${CALLS} calls per mode, page clock step ${+r.step.toFixed(3)} ms`);
    console.log(
      `  sequential: median ${ms(seqMedian)} (target ≤ ${TARGET_MEDIAN_MS} ms${seqMedian <= TARGET_MEDIAN_MS ? '' : ', OVER'}), ` +
        `p99 ${ms(quantile(r.batches, 0.99))} per call over ${CALLS / BATCH} batches of ${BATCH}; ` +
        `whole loop ${ms(r.sequentialTotal)} = ${ms(r.sequentialTotal / CALLS)} per call; ` +
        `single calls median ${ms(median(r.single))}, p99 ${ms(quantile(r.single, 0.99))}`,
    );
    console.log(
      `  concurrent: whole batch ${ms(r.concurrentTotal)} = ${ms(r.concurrentTotal / CALLS)} per call; ` +
        `time from call to answer median ${ms(median(r.latency))}, p99 ${ms(quantile(r.latency, 0.99))}`,
    );
  });
}

main().catch((e) => {
  console.error(`ipc_roundtrip: ${e.message}`);
  process.exitCode = 1;
});
