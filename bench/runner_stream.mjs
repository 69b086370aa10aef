// Streaming render of the Runner in the real web view: 8 models answer at once, each at the core's
// delta limit (one piece every 50 ms, 20 a second), until every answer is 100 KB of Markdown. The
// page records every animation frame and how late a 10 ms timer fires while the run streams (the
// web view has no long-task timing; a timer late by more than 50 ms stands for a long task), and
// one idle second before, for comparison.
// Targets: frame time p95 <= 16.7 ms, no long task above 50 ms (a timer more than 50 ms late).
// Needs a test-hooks build (VESPRA_APP); uses DISPLAY or a private Xvfb, and a private bus.
import './lib/bench-env.mjs';
import { withBenchApp } from './lib/bench-app.mjs';
import { markdownSample, pieces } from './lib/markdown-sample.mjs';
import { sqlExecute, waitForLibraryLoad } from '../e2e/lib/in-page.mjs';
import { startSseFake } from '../e2e/lib/sse-fake.mjs';
import { waitFor } from '../e2e/lib/wait.mjs';

const MODELS = 8;
const ANSWER_BYTES = 100 * 1024;
const PIECE_MS = 50;
const PIECES = 200; // 10 s of streaming per model
const TARGET_FRAME_P95_MS = 16.7;
const TARGET_LONG_TASK_MS = 50;
const TIMER_MS = 10;

// Runs in the page: records frames and timer lateness from the click on Run until the run ends.
const MEASURE = `(async () => {
const done = arguments[arguments.length - 1];
const frames = [];
let last = null, recording = true;
const onFrame = (t) => {
  if (last !== null) frames.push(t - last);
  last = t;
  if (recording) requestAnimationFrame(onFrame);
};
requestAnimationFrame(onFrame);
let expected = performance.now() + ${TIMER_MS};
let lateMax = 0;
const lates = [];
const timer = setInterval(() => {
  const now = performance.now();
  const late = now - expected;
  lates.push(late);
  if (late > lateMax) lateMax = late;
  expected = now + ${TIMER_MS};
}, ${TIMER_MS});
const idleStart = frames.length;
await new Promise((r) => setTimeout(r, 1000));
const idle = frames.slice(idleStart);
const start = performance.now();
frames.length = 0;
lates.length = 0;
lateMax = 0;
document.querySelector('.runner-run').click();
const check = setInterval(() => {
  if (!document.querySelector('.runner-run.button-primary')) return;
  recording = false;
  clearInterval(check);
  clearInterval(timer);
  const outputs = [...document.querySelectorAll('.runner-pane .runner-answer')].map((a) => a.textContent.length);
  done({ idle, ms: performance.now() - start, frames, lateMax, lates: lates.length, longTasks: lates.filter((l) => l > ${TARGET_LONG_TASK_MS}).length, outputs });
}, 100);
})();`;

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
}
const ms = (v) => `${v.toFixed(1)} ms`;

async function main() {
  const answers = Array.from({ length: MODELS }, (_, i) => pieces(markdownSample(ANSWER_BYTES, i + 1), PIECES));
  const fake = await startSseFake((id) => {
    const i = Number(id.slice(1));
    return [...answers[i].map((text) => ({ delayMs: PIECE_MS, text })), { finish: ['stop', 100, 25_000] }];
  });
  try {
    await withBenchApp('runner-stream', async (app) => {
      const { session } = app;
      await waitForLibraryLoad(session);
      const models = Array.from({ length: MODELS }, (_, i) => ({ key: `ollama:m${i}`, id: `m${i}`, name: `Model ${i + 1}`, provider: 'ollama' }));
      const set = (key, value) => sqlExecute(session, 'INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)', [key, value]);
      await set('models', JSON.stringify(models));
      await set('selectedModelKeys', JSON.stringify(models.map((m) => m.key)));
      await set('ollamaUrl', fake.origin);
      await session.navigate('app://localhost/runner');
      await waitFor(() => session.execute('return document.querySelectorAll(".runner-model input:checked").length'), {
        what: 'the Runner with its models',
      });
      await (await session.find('.runner-text')).sendKeys('Write a long answer.');
      await session.setTimeouts({ script: 120_000 });
      const r = await session.executeAsync(MEASURE);
      const p95 = quantile(r.frames, 0.95);
      const complete = r.outputs.length === MODELS && r.outputs.every((n) => n > ANSWER_BYTES * 0.6);
      const pass = p95 <= TARGET_FRAME_P95_MS && r.lateMax <= TARGET_LONG_TASK_MS && complete;
      console.log(
        `runner_stream: ${MODELS} models x ${PIECES} pieces every ${PIECE_MS} ms to ${ANSWER_BYTES / 1024} KB of Markdown each, ` +
          `idle frames median ${ms(quantile(r.idle, 0.5))}; run ${ms(r.ms)}, ${r.frames.length} frames: median ${ms(quantile(r.frames, 0.5))}, p95 ${ms(p95)} ` +
          `(target <= ${TARGET_FRAME_P95_MS} ms), max ${ms(Math.max(...r.frames))}; ` +
          `longest stall of a ${TIMER_MS} ms timer ${ms(r.lateMax)} (target <= ${TARGET_LONG_TASK_MS} ms), ` +
          `${r.longTasks} over ${TARGET_LONG_TASK_MS} ms in ${r.lates} ticks; rendered text per pane ` +
          `${Math.min(...r.outputs)}-${Math.max(...r.outputs)} chars ${pass ? 'PASS' : 'FAIL'}`,
      );
    });
  } finally {
    await fake.close();
  }
}

main().catch((e) => {
  console.error(`runner_stream: ${e.message}`);
  process.exitCode = 1;
});
