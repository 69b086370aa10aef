// Opening the History in the real web view with 100 stored runs of 5 results of 5 KB each: from
// the click on the sidebar entry until the list shows every run and the next frame has painted
// (the runs are read, decoded and listed). Target: the History opens in <= 100 ms. Also timed:
// opening it again while a run is shown (its five answers rendered too), and showing a run.
// Needs a test-hooks build (VESPRA_APP); uses DISPLAY or a private Xvfb, and a private bus.
import './lib/bench-env.mjs';
import { median, withBenchApp } from './lib/bench-app.mjs';
import { markdownSample } from './lib/markdown-sample.mjs';
import { sqlExecute, waitForLibraryLoad } from '../e2e/lib/in-page.mjs';

const RUNS = 100;
const RESULTS = 5;
const RESULT_BYTES = 5 * 1024;
const REPEATS = 10;
const TARGET_OPEN_MS = 100;

// Runs in the page. First `repeats` openings from the Runner with no run selected (as after a
// start), then with a run shown: each opening, and each click on another run until it is shown.
const OPEN = `
const [runs, repeats, done] = arguments;
const nav = (label) => [...document.querySelectorAll('.sidebar-nav button')].find((b) => b.textContent.endsWith(label));
const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
const until = async (test) => { while (!test()) await frame(); };
const openHistory = async () => {
  nav('Runner').click();
  await until(() => document.querySelector('[data-view="runner"]'));
  await frame();
  const t0 = performance.now();
  nav('History').click();
  await until(() => document.querySelectorAll('.history-entry').length === runs);
  await frame();
  return performance.now() - t0;
};
(async () => {
  const open = [], reopen = [], detail = [];
  for (let i = 0; i < repeats; i++) open.push(await openHistory());
  for (let i = 0; i < repeats; i++) {
    const t0 = performance.now();
    document.querySelectorAll('.history-entry')[i % 2].click();
    await until(() => document.querySelector('.history-entry.active') === document.querySelectorAll('.history-entry')[i % 2]
      && document.querySelectorAll('.history-detail .runner-pane').length === ${RESULTS});
    await frame();
    detail.push(performance.now() - t0);
    reopen.push(await openHistory());
  }
  // Where the time goes: the statement through the channel, and parsing its reply.
  const ipc = window.webkit.messageHandlers.ipc;
  const channel = [], parse = [];
  for (let i = 0; i < 5; i++) {
    const t0 = performance.now();
    const reply = await ipc.postMessage({ cmd: 'plugin:sql|select', args: { db: 'sqlite:vespra.db', query: 'SELECT * FROM runs ORDER BY created_at DESC LIMIT ?', values: [runs] } });
    const t1 = performance.now();
    for (const row of JSON.parse(reply).value) JSON.parse(row.results_json);
    parse.push(performance.now() - t1);
    channel.push(t1 - t0);
  }
  done({ open, reopen, detail, channel, parse });
})().catch((e) => done({ error: String(e) }));`;

const ms = (v) => `${v.toFixed(1)} ms`;

async function main() {
  await withBenchApp('history', async (app) => {
    const { session } = app;
    await waitForLibraryLoad(session);
    for (let i = 0; i < RUNS; i++) {
      const results = Array.from({ length: RESULTS }, (_, k) => ({
        key: `ollama:m${k}`,
        model_id: `m${k}`,
        model_name: `Model ${k + 1}`,
        provider: 'ollama',
        output: markdownSample(RESULT_BYTES, i * RESULTS + k + 1),
        tokens_used: 1200,
        input_tokens: 40,
        output_tokens: 1200,
        latency_ms: 5400,
        finish: 'stop',
        error: null,
        cost_usd: 0,
      }));
      const at = new Date(Date.UTC(2026, 0, 1) + i * 60_000).toISOString();
      await sqlExecute(
        session,
        'INSERT INTO runs (id, prompt_id, prompt_title, filled_prompt, variables_json, results_json, created_at, params_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
        [`bench-${i}`, null, `Run ${i}`, 'Write about {{topic}}', '{"topic":"rivers"}', JSON.stringify(results), at, '{"temperature":0.2}'],
      );
    }
    await session.setTimeouts({ script: 120_000 });
    const r = await session.executeAsync(OPEN, RUNS, REPEATS);
    if (r.error) throw new Error(r.error);
    const pass = median(r.open) <= TARGET_OPEN_MS;
    console.log(
      `history_open: ${RUNS} runs x ${RESULTS} results x ${RESULT_BYTES / 1024} KB, opened ${REPEATS} times: ` +
        `median ${ms(median(r.open))}, max ${ms(Math.max(...r.open))} (target <= ${TARGET_OPEN_MS} ms) ${pass ? 'PASS' : 'FAIL'}; ` +
        `with a run shown: opened in median ${ms(median(r.reopen))}, max ${ms(Math.max(...r.reopen))}; another run shown in ` +
        `median ${ms(median(r.detail))}, max ${ms(Math.max(...r.detail))}; of an opening, the statement through the channel ` +
        `takes ${ms(median(r.channel))} and parsing its reply ${ms(median(r.parse))}`,
    );
    if (!pass) process.exitCode = 1;
  });
}

main().catch((e) => {
  console.error(`history_open: ${e.message}`);
  process.exitCode = 1;
});
