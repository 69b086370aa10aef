// The Evaluate page's CSV codec where it runs, in the real web view:
//  - reading a 32 MiB dataset file (10 columns; quoted cells with commas, quotes and line breaks
//    among plain ones): parseCsv + tableFromRecords. Target: at least 50 MB/s.
//  - writing the export of a 4,000-cell batch (1,000 rows x 2 versions x 2 models, answers of
//    about 600 bytes): batchCsvRows, which lays the cells out and writes them with toCsv.
//    Target: <= 100 ms.
// Needs a test-hooks build (VESPRA_APP); uses DISPLAY or a private Xvfb, and a private bus.
import './lib/bench-env.mjs';
import { median, withBenchApp } from './lib/bench-app.mjs';
import { markdownSample } from './lib/markdown-sample.mjs';

const FILE_BYTES = 32 * 1024 * 1024;
const TARGET_MB_PER_S = 50;
const TARGET_EXPORT_MS = 100;
const REPEATS = 5;

const ms = (v) => `${v.toFixed(1)} ms`;

// Runs in the page: builds the file, then reads it `repeats` times.
const READ = `
const [bytes, repeats, done] = arguments;
const { parseCsv, tableFromRecords } = window.__vespra.evalCsv;
let seed = 7;
const random = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 4294967296);
const words = 'river mountain sea bridge rock sand water speed depth load'.split(' ');
const word = () => words[Math.floor(random() * words.length)];
const cell = () => {
  const pick = random();
  if (pick < 0.1) return '"' + word() + ', ' + word() + '"';
  if (pick < 0.15) return '"said ""' + word() + '"" twice"';
  if (pick < 0.2) return '"line one\\nline two ' + word() + '"';
  if (pick < 0.3) return String(Math.floor(random() * 100000));
  return word() + ' ' + word() + ' ' + word();
};
const lines = ['topic,audience,tone,notes,count,source,region,lang,kind,extra'];
let size = lines[0].length + 2;
while (size < bytes) {
  const line = Array.from({ length: 10 }, cell).join(',');
  lines.push(line);
  size += line.length + 2;
}
const text = '\\uFEFF' + lines.join('\\r\\n') + '\\r\\n';
const times = [];
let rows = 0;
for (let i = 0; i < repeats; i++) {
  const t0 = performance.now();
  const table = tableFromRecords(parseCsv(text));
  times.push(performance.now() - t0);
  rows = table.rows.length;
}
done({ times, rows, chars: text.length, bytes: new TextEncoder().encode(text).length });`;

const EXPORT = `
const [batch, answers, repeats, done] = arguments;
const { batchCsvRows } = window.__vespra.evalCsv;
const cells = [];
let i = 0;
for (let row = 0; row < batch.rows.length; row++)
  for (let variant = 0; variant < batch.variants.length; variant++)
    for (const model of batch.models)
      cells.push({ batch_id: batch.id, variant, row_index: row, model_key: model.key, rating: (i % 5) + 1, note: i % 7 ? '' : 'check this',
        updated_at: '2026-03-04T10:00:00.000Z', result: { key: model.key, model_id: model.id, model_name: model.name, provider: model.provider,
          output: answers[i++ % answers.length], tokens_used: 140, input_tokens: 20, output_tokens: 120, latency_ms: 900 + (i % 700), finish: 'stop', error: null, cost_usd: 0.00042 } });
const times = [];
let length = 0;
for (let k = 0; k < repeats; k++) {
  const t0 = performance.now();
  length = batchCsvRows(batch, cells).length;
  times.push(performance.now() - t0);
}
done({ times, cells: cells.length, length });`;

async function main() {
  await withBenchApp('evaluate-csv', async (app) => {
    const { session } = app;
    await session.setTimeouts({ script: 300_000 });
    const read = await session.executeAsync(READ, FILE_BYTES, REPEATS);
    const mbPerS = read.bytes / 1e6 / (median(read.times) / 1000);
    const readPass = mbPerS >= TARGET_MB_PER_S;
    console.log(
      `evaluate_csv read: ${(read.bytes / 1048576).toFixed(1)} MiB, ${read.rows} rows, parseCsv + tableFromRecords in median ${ms(median(read.times))}, ` +
        `max ${ms(Math.max(...read.times))} = ${mbPerS.toFixed(0)} MB/s (target >= ${TARGET_MB_PER_S} MB/s) ${readPass ? 'PASS' : 'FAIL'}`,
    );

    const model = (id) => ({ key: `ollama:${id}`, id, name: id, provider: 'ollama' });
    const batch = {
      id: 'bench',
      prompt_id: null,
      prompt_title: 'Bench',
      variants: [
        { label: 'Version · Mar 1', content: 'Explain {{topic}} to {{audience}}.', version_id: 'v1' },
        { label: 'Current · Mar 4', content: 'Explain {{topic}} to {{audience}} briefly.', version_id: null },
      ],
      dataset_id: null,
      dataset_name: 'Bench rows',
      rows: Array.from({ length: 1000 }, (_, i) => ({ topic: `topic ${i}`, audience: i % 2 ? 'children' : '=experts' })),
      models: [model('one'), model('two')],
      params: {},
      concurrency: 4,
      status: 'done',
      created_at: '2026-03-04T10:00:00.000Z',
      finished_at: '2026-03-04T10:10:00.000Z',
    };
    const answers = Array.from({ length: 50 }, (_, i) => markdownSample(600, i + 1));
    const out = await session.executeAsync(EXPORT, batch, answers, REPEATS);
    const exportPass = median(out.times) <= TARGET_EXPORT_MS;
    console.log(
      `evaluate_csv export: ${out.cells} cells, ${(out.length / 1048576).toFixed(1)} MiB of text, batchCsvRows (toCsv included) in median ` +
        `${ms(median(out.times))}, max ${ms(Math.max(...out.times))} (target <= ${TARGET_EXPORT_MS} ms) ${exportPass ? 'PASS' : 'FAIL'}`,
    );
    if (!readPass || !exportPass) process.exitCode = 1;
  });
}

main().catch((e) => {
  console.error(`evaluate_csv: ${e.message}`);
  process.exitCode = 1;
});
