// The Evaluate page in the real web view, against the fake provider on 127.0.0.1:
//  - throughput: a batch of 1,000 cells (1,000 rows on one Ollama model) run from its open batch
//    view by "Run 1000 missing", 8 calls at once, the fake answering at once. Target: at least
//    300 cells/s from the click until the batch is done. Also reported: the page's longest task
//    while it runs (the web view has no long-task timing: how late a 10 ms timer fires at most).
//    bench/run_page.mjs times the bare run_prompt_multi calls at the same load.
//  - opening a stored batch of 4,000 cells (1,000 rows x 2 versions x 2 models, answers of about
//    600 bytes): from the click on its entry until the grid is in the page (its rows in blocks of
//    ten, those near the visible part rendered with their cells) and the next frame has painted.
//    Target: <= 300 ms, the cells read from the library (the first opening) and again from memory. Then one arriving result: one cell's result replaced in the store as a
//    finished call does, until the page has rendered it and laid it out. Target: <= 16 ms.
// Needs a test-hooks build (VESPRA_APP); uses DISPLAY or a private Xvfb, and a private bus.
import './lib/bench-env.mjs';
import { median, withBenchApp } from './lib/bench-app.mjs';
import { markdownSample } from './lib/markdown-sample.mjs';
import { inPage, sqlExecute, waitForLibraryLoad } from '../e2e/lib/in-page.mjs';
import { modelEntry, seedModelSettings } from '../e2e/lib/runner-setup.mjs';
import { startSseFake } from '../e2e/lib/sse-fake.mjs';
import { waitFor } from '../e2e/lib/wait.mjs';

const RUN_CELLS = 1000;
const TARGET_CELLS_PER_S = 300;
const BIG_ROWS = 1000;
const TARGET_OPEN_MS = 300;
const TARGET_RESULT_MS = 16;
const OPENINGS = 5;
const RESULTS = 20;
const TIMER_MS = 10;

const ms = (v) => `${v.toFixed(1)} ms`;
const verdict = (pass) => (pass ? 'PASS' : 'FAIL');

// Runs in the page: clicks "Run N missing" of the open batch, records timer lateness until done.
const RUN = `
const [cells, done] = arguments;
const store = window.__vespra.evalStore;
const button = [...document.querySelectorAll('.batch-actions button')].find((b) => b.textContent === '▶ Run ' + cells + ' missing');
if (!button) return done({ error: 'no Run missing button' });
let expected = performance.now() + ${TIMER_MS}, lateMax = 0;
const timer = setInterval(() => {
  const now = performance.now();
  lateMax = Math.max(lateMax, now - expected);
  expected = now + ${TIMER_MS};
}, ${TIMER_MS});
const start = performance.now();
button.click();
// Done once the store has ended the run and the page shows every cell done.
const check = () => {
  const s = store.getState();
  if (s.runningId !== null || !document.querySelector('.batch-progress-text')?.textContent.startsWith(cells + '/' + cells + ' done')) {
    requestAnimationFrame(check);
    return;
  }
  const ms = performance.now() - start;
  clearInterval(timer);
  const errors = (s.cells[s.batches[0].id] ?? []).filter((c) => c.result?.error).length;
  done({ ms, lateMax, errors, status: s.batches[0].status });
};
requestAnimationFrame(check);`;

// Runs in the page: opens the big batch from the other one, `openings` times, the first one
// reading its cells from the library; then replaces `results` results one by one.
const OPEN = `
const [bigId, otherId, rows, openings, results, done] = arguments;
const store = window.__vespra.evalStore;
const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
const until = async (test) => { while (!test()) await frame(); };
const entry = (id) => [...document.querySelectorAll('.eval-entry')].find((e) => e.closest('li') && e.textContent.includes(id === bigId ? 'Big batch' : 'Small batch'));
// Shown: every block of rows in place, the first ones rendered with their cells.
const gridShown = () => {
  const grid = document.querySelector('.batch-view[data-batch="' + bigId + '"] .batch-grid-body');
  return !!grid && grid.children.length === Math.ceil(rows / 10) && grid.querySelectorAll('.batch-cell').length > 0;
};
(async () => {
  const open = [];
  for (let i = 0; i < openings; i++) {
    entry(otherId).click();
    await until(() => document.querySelector('.batch-view[data-batch="' + otherId + '"] .batch-grid'));
    await frame();
    const t0 = performance.now();
    entry(bigId).click();
    await until(gridShown);
    await frame();
    open.push(performance.now() - t0);
  }
  // A result after a quiet spell is shown at once (the views are paced only while results pour
  // in): from the store change through the view's render to the page laid out again.
  const update = [];
  for (let i = 0; i < results; i++) {
    await new Promise((r) => setTimeout(r, 200));
    const list = store.getState().cells[bigId];
    const at = i % 16;
    const cell = list[at];
    const next = { ...cell, result: { ...cell.result, output: 'A new answer ' + i }, updated_at: new Date().toISOString() };
    const t0 = performance.now();
    store.setState((s) => ({ cells: { ...s.cells, [bigId]: list.map((c, k) => (k === at ? next : c)) } }));
    await new Promise((r) => setTimeout(r, 0));
    document.body.getBoundingClientRect();
    update.push(performance.now() - t0);
    await frame();
    if (!document.querySelector('.batch-view').textContent.includes('A new answer ' + i)) return done({ error: 'the new answer was not shown' });
  }
  done({ open, update });
})().catch((e) => done({ error: String(e) }));`;

// A batch row as the store inserts it.
function batchRow(id, title, rows, variants, models, createdAt) {
  return {
    id,
    prompt_id: null,
    prompt_title: title,
    variants,
    dataset_id: null,
    dataset_name: 'Bench rows',
    rows,
    models,
    params: {},
    concurrency: 8,
    status: 'stopped',
    created_at: createdAt,
    finished_at: null,
  };
}

async function insertCells(session, batchId, refs, answer) {
  const CHUNK = 250;
  for (let i = 0; i < refs.length; i += CHUNK) {
    const chunk = refs.slice(i, i + CHUNK);
    const values = chunk.flatMap(({ variant, row, model }, k) => [
      batchId,
      variant,
      row,
      model.key,
      JSON.stringify(answer(model, i + k)),
      null,
      '',
      '2026-03-04T10:00:00.000Z',
    ]);
    await sqlExecute(
      session,
      `INSERT INTO batch_cells (batch_id, variant, row_index, model_key, result_json, rating, note, updated_at) VALUES ${chunk.map(() => '(?, ?, ?, ?, ?, ?, ?, ?)').join(', ')}`,
      values,
    );
  }
}

async function main() {
  const fake = await startSseFake(() => [{ text: 'instant' }, { finish: ['stop', 3, 1] }]);
  try {
    await withBenchApp('evaluate-batch', async (app) => {
      const { session } = app;
      const instant = modelEntry('ollama', 'instant', 'Instant');
      await waitForLibraryLoad(session);
      await seedModelSettings(session, { models: [instant], selected: [instant.key], ollamaUrl: fake.origin, path: '/evaluate' });
      await session.setTimeouts({ script: 300_000 });

      const rows = (n) => Array.from({ length: n }, (_, i) => ({ topic: `topic ${i}`, audience: i % 2 ? 'children' : 'experts' }));
      const variant = (label, content) => ({ label, content, version_id: null });
      const a = variant('Version · Mar 1', 'Explain {{topic}} to {{audience}}.');
      const b = variant('Current · Mar 4', 'Explain {{topic}} to {{audience}} in three sentences.');
      const other = modelEntry('ollama', 'other', 'Other');
      const small = batchRow('bench-small', 'Small batch', rows(RUN_CELLS), [a], [instant], '2026-03-05T10:00:00.000Z');
      const big = batchRow('bench-big', 'Big batch', rows(BIG_ROWS), [a, b], [instant, other], '2026-03-04T10:00:00.000Z');
      await inPage(
        session,
        `for (const batch of args) await vespra.evalDb.insertBatch(batch);
        await vespra.evalStore.getState().load();`,
        small,
        big,
      );
      const refs = [];
      for (let row = 0; row < BIG_ROWS; row++)
        for (const v of [0, 1]) for (const model of [instant, other]) refs.push({ variant: v, row, model });
      await insertCells(session, big.id, refs, (model, i) => ({
        key: model.key,
        model_id: model.id,
        model_name: model.name,
        provider: 'ollama',
        output: markdownSample(600, i + 1),
        tokens_used: 140,
        input_tokens: 20,
        output_tokens: 120,
        latency_ms: 900 + (i % 700),
        finish: 'stop',
        error: null,
        cost_usd: 0,
      }));

      // Throughput, with the small batch's view open.
      await session.execute(`[...document.querySelectorAll('.eval-entry')].find((e) => e.textContent.includes('Small batch')).click()`);
      await waitFor(() => session.execute(`return [...document.querySelectorAll('.batch-actions button')].some((b) => b.textContent === '▶ Run ${RUN_CELLS} missing')`), {
        what: 'the small batch to open',
      });
      const run = await session.executeAsync(RUN, RUN_CELLS);
      if (run.error) throw new Error(run.error);
      const rate = (RUN_CELLS / run.ms) * 1000;
      const runPass = rate >= TARGET_CELLS_PER_S && run.errors === 0 && run.status === 'done';
      console.log(
        `evaluate_batch throughput: ${RUN_CELLS} cells, 8 calls at once, batch view open: ${ms(run.ms)} = ${rate.toFixed(0)} cells/s ` +
          `(target >= ${TARGET_CELLS_PER_S}), ${run.errors} failed, ended ${run.status}; longest task (timer late by) ${ms(run.lateMax)} ${verdict(runPass)}`,
      );

      const open = await session.executeAsync(OPEN, big.id, small.id, BIG_ROWS, OPENINGS, RESULTS);
      if (open.error) throw new Error(open.error);
      const [cold, ...warm] = open.open;
      const openPass = cold <= TARGET_OPEN_MS && Math.max(...warm) <= TARGET_OPEN_MS;
      console.log(
        `evaluate_batch open: ${refs.length} cells (${BIG_ROWS} rows x 2 versions x 2 models): first opening, cells read from the library, ` +
          `${ms(cold)}; again from memory median ${ms(median(warm))}, max ${ms(Math.max(...warm))} (target <= ${TARGET_OPEN_MS} ms) ${verdict(openPass)}`,
      );
      // Where a first opening's time goes: the cells' statement through the channel, and reading them.
      const [channel, decode] = await inPage(
        session,
        `const ipc = window.webkit.messageHandlers.ipc;
        const t0 = performance.now();
        const reply = await ipc.postMessage({ cmd: 'plugin:sql|select', args: { db: 'sqlite:vespra.db', query: 'SELECT * FROM batch_cells WHERE batch_id=?', values: [args[0]] } });
        const t1 = performance.now();
        for (const row of JSON.parse(reply).value) JSON.parse(row.result_json);
        return [t1 - t0, performance.now() - t1];`,
        big.id,
      );
      console.log(`evaluate_batch open: of a first opening, the cells' statement through the channel takes ${ms(channel)} and parsing them ${ms(decode)}`);
      const resultPass = median(open.update) <= TARGET_RESULT_MS;
      console.log(
        `evaluate_batch one arriving result: rendered and laid out in median ${ms(median(open.update))}, max ${ms(Math.max(...open.update))} ` +
          `over ${RESULTS} results (target <= ${TARGET_RESULT_MS} ms) ${verdict(resultPass)}`,
      );
      if (!runPass || !openPass || !resultPass) process.exitCode = 1;
    });
  } finally {
    await fake.close();
  }
}

main().catch((e) => {
  console.error(`evaluate_batch: ${e.message}`);
  process.exitCode = 1;
});
