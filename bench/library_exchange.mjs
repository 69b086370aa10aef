// The library's exchange formats and a large import in the real web view: an export of 10,000
// prompts, 1,000 folders and 20,000 earlier versions. Times buildLibraryExport with its JSON text
// (target at most 300 ms) and readImportFile plus planImport (target at most 500 ms), medians of
// several runs; then imports the file through the import page (the dialog's test-only stand-in
// answers) and times it from pressing Import to the library shown (target at least 1,000 rows/s).
// Needs a test-hooks build (VESPRA_APP); uses DISPLAY or a private Xvfb, and a private bus.
import './lib/bench-env.mjs';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { median, withBenchApp } from './lib/bench-app.mjs';
import { waitForLibraryLoad } from '../e2e/lib/in-page.mjs';
import { invoke } from '../e2e/lib/page.mjs';
import { clickButton } from '../e2e/lib/ui.mjs';
import { waitFor } from '../e2e/lib/wait.mjs';

const PROMPTS = 10_000;
const FOLDERS = 1_000;
const VERSIONS = 20_000;
const RUNS = 7;
const TARGET_BUILD_MS = 300;
const TARGET_READ_PLAN_MS = 500;
const TARGET_ROWS_PER_S = 1_000;

// Builds the library in the page (deterministic), times the two format steps, keeps the text.
const PAGE_SCRIPT = `
const [prompts, folderCount, versionCount, runs, done] = arguments;
const { exchange, libraryStore } = window.__vespra;
let seed = 11;
const random = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 4294967296);
const pick = (list) => list[Math.floor(random() * list.length)];
const words = ['summarize', 'the', 'article', 'below', 'for', '{{audience}}', 'keep', 'names', 'numbers', 'dates',
  'exactly', 'as', 'written', 'überprüfe', 'le', 'résumé', '{{text}}', 'and', 'reply', 'with', 'JSON', '--', '>'];
const text = (n) => Array.from({ length: n }, () => pick(words)).join(' ');
const base = Date.parse('2024-01-01T00:00:00.000Z');
const at = () => new Date(base + Math.floor(random() * 700 * 86400e3)).toISOString();
const folders = Array.from({ length: folderCount }, (_, i) => ({
  id: crypto.randomUUID(), name: 'Folder ' + i + ' ' + text(2),
  parent_id: null, created_at: at(),
}));
folders.forEach((f, i) => { if (i > 0 && random() < 0.7) f.parent_id = folders[Math.floor(random() * i)].id; });
const rows = Array.from({ length: prompts }, (_, i) => ({
  id: crypto.randomUUID(), title: 'Prompt ' + i + ' ' + text(4), content: text(30 + Math.floor(random() * 120)),
  folder_id: random() < 0.8 ? pick(folders).id : null, tags: ['writing', 'code', 'data', 'team'].filter(() => random() < 0.3),
  description: text(10), is_favorite: random() < 0.1, use_count: Math.floor(random() * 30),
  last_used_at: random() < 0.5 ? at() : null, created_at: at(), updated_at: at(),
}));
const versions = Array.from({ length: versionCount }, (_, i) => ({
  id: crypto.randomUUID(), prompt_id: rows[i % prompts].id, content: text(40), created_at: at(),
})).sort((a, b) => (a.created_at < b.created_at ? -1 : 1));

const build = [], readPlan = [];
let textOut = '', planned = null;
const library = libraryStore.getState();
for (let i = 0; i < runs + 1; i++) {
  const t0 = performance.now();
  textOut = JSON.stringify(exchange.buildLibraryExport(rows, folders, versions), null, 2);
  const t1 = performance.now();
  const source = exchange.readImportFile('library.json', textOut);
  planned = exchange.planImport({ prompts: library.prompts, folders: library.folders }, [source]);
  const t2 = performance.now();
  if (i === 0) continue; // warm-up
  build.push(t1 - t0);
  readPlan.push(t2 - t1);
}
window.__benchExport = textOut;
done({ build, readPlan, bytes: textOut.length,
  planned: [planned.folders.length, planned.prompts.length, planned.versions.length, planned.skipped] });`;

const ms = (v) => `${v.toFixed(1)} ms`;
const verdict = (ok) => (ok ? '' : ', OVER');

async function main() {
  const dir = mkdtempSync(join(tmpdir(), 'vespra-bench-exchange-'));
  const file = join(dir, 'library.json');
  try {
    await withBenchApp('library-exchange', async (app) => {
      const { session } = app;
      await waitForLibraryLoad(session);
      await session.setTimeouts({ script: 600_000 });
      const r = await session.call(
        'POST',
        '/execute/async',
        { script: PAGE_SCRIPT, args: [PROMPTS, FOLDERS, VERSIONS, RUNS] },
        { timeoutMs: 600_000 },
      );
      const [f, p, v] = r.planned;
      if (f !== FOLDERS || p !== PROMPTS || v !== VERSIONS) throw new Error(`The plan holds ${r.planned}.`);
      const build = median(r.build);
      const readPlan = median(r.readPlan);
      console.log(
        `library_exchange: ${PROMPTS} prompts, ${FOLDERS} folders, ${VERSIONS} versions (${(r.bytes / 1e6).toFixed(1)} MB of JSON)`,
      );
      console.log(
        `  buildLibraryExport and its JSON text: median ${ms(build)} (target at most ${TARGET_BUILD_MS} ms` +
          `${verdict(build <= TARGET_BUILD_MS)}), min ${ms(Math.min(...r.build))}, max ${ms(Math.max(...r.build))} over ${RUNS} runs`,
      );
      console.log(
        `  readImportFile and planImport: median ${ms(readPlan)} (target at most ${TARGET_READ_PLAN_MS} ms` +
          `${verdict(readPlan <= TARGET_READ_PLAN_MS)}), min ${ms(Math.min(...r.readPlan))}, max ${ms(Math.max(...r.readPlan))}`,
      );

      // The import through the page: the file written by the native side, picked, imported.
      await invoke(session, 'test_file_dialog', { answers: [{ paths: [file] }, { paths: [file] }] });
      await session.executeAsync(`const done = arguments[0];
        window.__vespraIpc; const { invoke } = { invoke: (cmd, args) => window.webkit.messageHandlers.ipc.postMessage({ cmd, args }) };
        invoke('export_save', { defaultName: 'x.json', kind: 'json', contents: window.__benchExport }).then(() => done(), done);`);
      await session.execute("history.pushState(null, '', '/import'); dispatchEvent(new PopStateEvent('popstate'));");
      await waitFor(() => session.execute('return !!document.querySelector(".import-page")'), { what: 'the import page' });
      await clickButton(session, 'Choose files…');
      await waitFor(() => session.execute('return document.querySelector(".import-summary")?.textContent'), {
        what: 'the preview',
        timeoutMs: 60_000,
      });
      // Pressing Import starts the clock; the library page with every prompt loaded stops it.
      await session.execute(`
        const importButton = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Import');
        importButton.addEventListener('click', () => {
          const start = performance.now();
          const watch = () => {
            const s = window.__vespra.libraryStore.getState();
            if (location.pathname === '/library' && s.prompts.length >= arguments[0]) window.__importMs = performance.now() - start;
            else requestAnimationFrame(watch);
          };
          watch();
        }, { capture: true, once: true });`, PROMPTS);
      await clickButton(session, 'Import');
      const importMs = await waitFor(() => session.execute('return window.__importMs ?? null'), {
        what: 'the import to finish',
        timeoutMs: 300_000,
        intervalMs: 200,
      });
      const rows = FOLDERS + PROMPTS + VERSIONS;
      const rate = rows / (importMs / 1000);
      console.log(
        `  import through the page, from Import to the library shown: ${rows} rows in ${(importMs / 1000).toFixed(2)} s = ` +
          `${Math.round(rate)} rows per second (target at least ${TARGET_ROWS_PER_S}${verdict(rate >= TARGET_ROWS_PER_S)})`,
      );
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(`library_exchange: ${e.message}`);
  process.exitCode = 1;
});
