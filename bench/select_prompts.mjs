// The library's largest read from the page: 10,000 prompts through the page's own selectPrompts
// in the real web view (query, command channel, reply parse and row decoding), after inserting
// them one statement at a time through the page's insertPrompt, as an import does.
// Needs a test-hooks build (VESPRA_APP); uses DISPLAY or a private Xvfb, and a private bus.
import './lib/bench-env.mjs';
import { median, withBenchApp } from './lib/bench-app.mjs';
import { waitForLibraryLoad } from '../e2e/lib/in-page.mjs';

const PROMPTS = 10_000;
const RUNS = 10;
const TARGET_SELECT_MS = 150;

// Rows shaped like real prompts: a template of a few hundred to about 1,700 characters with
// placeholders and some non-ASCII text, a few tags, a short description. Timed once like that and
// once with every text cut to at most 300 characters (about the size of the examples).
const PAGE_SCRIPT = `
const [count, runs, done] = arguments;
const { libraryDb } = window.__vespra;
let seed = 7;
const random = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 4294967296);
const words = ['summarize', 'the', 'article', 'below', 'for', '{{audience}}', 'keep', 'names', 'numbers',
  'dates', 'exactly', 'as', 'written', 'überprüfe', 'le', 'résumé', '{{text}}', 'and', 'reply', 'with', 'JSON'];
const text = (n) => Array.from({ length: n }, () => words[Math.floor(random() * words.length)]).join(' ');
const tags = ['writing', 'code', 'data', 'example', 'team', 'ideas'];
const base = Date.parse('2025-01-01T00:00:00.000Z');
const rows = Array.from({ length: count }, (_, i) => {
  const at = new Date(base + Math.floor(random() * 365 * 86400e3)).toISOString();
  return {
    id: crypto.randomUUID(),
    title: 'Prompt ' + i + ' ' + text(4),
    content: text(40 + Math.floor(random() * 200)),
    folder_id: null,
    tags: tags.filter(() => random() < 0.4),
    description: text(12),
    is_favorite: random() < 0.1,
    use_count: Math.floor(random() * 20),
    last_used_at: random() < 0.5 ? at : null,
    created_at: at,
    updated_at: at,
  };
});
// One statement straight through the channel as well, to show where the time goes.
const ipc = window.webkit.messageHandlers.ipc;
const query = 'SELECT id, title, content, folder_id, tags_json, description, is_favorite, use_count, last_used_at, created_at, updated_at FROM prompts ORDER BY updated_at DESC';
async function timeSelect() {
  const select = [], reply = [], parse = [];
  let loaded = 0, bytes = 0, ordered = true, chars = 0;
  for (let i = 0; i < runs + 2; i++) {
    const t0 = performance.now();
    const list = await libraryDb.selectPrompts();
    const t1 = performance.now();
    const answer = await ipc.postMessage({ cmd: 'plugin:sql|select', args: { db: 'sqlite:vespra.db', query, values: [] } });
    const t2 = performance.now();
    JSON.parse(answer);
    const t3 = performance.now();
    if (i < 2) continue; // warm-up
    select.push(t1 - t0); reply.push(t2 - t1); parse.push(t3 - t2);
    loaded = list.length;
    bytes = answer.length;
    chars = list.reduce((n, p) => n + p.content.length, 0) / list.length;
    for (let k = 1; k < list.length; k++) if (list[k - 1].updated_at < list[k].updated_at) ordered = false;
  }
  return { select, reply, parse, loaded, bytes, ordered, averageContent: chars };
}
(async () => {
  const insertStart = performance.now();
  for (const row of rows) await libraryDb.insertPrompt(row);
  const insertMs = performance.now() - insertStart;
  const long = await timeSelect();
  await ipc.postMessage({ cmd: 'plugin:sql|execute', args: { db: 'sqlite:vespra.db', query: 'UPDATE prompts SET content = substr(content, 1, 300)', values: [] } });
  const short = await timeSelect();
  done({ insertMs, sizes: [long, short] });
})().catch((e) => done({ error: String(e && e.message || e) }));`;

const ms = (v) => `${v.toFixed(1)} ms`;

async function main() {
  await withBenchApp('select', async (app) => {
    await waitForLibraryLoad(app.session); // the five examples are in before the timing starts
    await app.session.setTimeouts({ script: 600_000 });
    // Longer than the client's usual limit on one WebDriver request.
    const r = await app.session.call(
      'POST',
      '/execute/async',
      { script: PAGE_SCRIPT, args: [PROMPTS, RUNS] },
      { timeoutMs: 600_000 },
    );
    if (r.error) throw new Error(r.error);
    console.log(
      `select_prompts: insertPrompt one statement at a time: ${PROMPTS} in ${(r.insertMs / 1000).toFixed(2)} s = ` +
        `${Math.round(PROMPTS / (r.insertMs / 1000))} per second (${(r.insertMs / PROMPTS).toFixed(2)} ms each)`,
    );
    for (const size of r.sizes) {
      if (size.loaded !== PROMPTS + 5 || !size.ordered)
        throw new Error(`selectPrompts returned ${size.loaded} rows${size.ordered ? '' : ' out of order'}.`);
      const selectMedian = median(size.select);
      const verdict = selectMedian < TARGET_SELECT_MS ? '' : ', OVER';
      console.log(
        `  selectPrompts of ${size.loaded} prompts, content ${Math.round(size.averageContent)} characters on ` +
          `average (${(size.bytes / 1e6).toFixed(1)} MB of reply): median ${ms(selectMedian)} ` +
          `(target < ${TARGET_SELECT_MS} ms including decoding${verdict}), min ${ms(Math.min(...size.select))}, ` +
          `max ${ms(Math.max(...size.select))} over ${RUNS} runs`,
      );
      console.log(
        `    of which (medians): query and channel until the reply text arrives ${ms(median(size.reply))}, ` +
          `JSON.parse of the reply ${ms(median(size.parse))}`,
      );
    }
  });
}

main().catch((e) => {
  console.error(`select_prompts: ${e.message}`);
  process.exitCode = 1;
});
