// Library navigation at 10,000 prompts and 200 folders, in the real web view (JavaScriptCore):
// (a) a keystroke of a 10-character query typed a character at a time until the prompt list's
//     listPrompts is done, and the same for the palette's list;
// (b) a key pressed in the search box until the list is painted;
// (c) the library page's first render, from the sidebar click until painted.
// Needs a test-hooks build (VESPRA_APP); uses DISPLAY or a private Xvfb, and a private bus.
import './lib/bench-env.mjs';
import { median, withBenchApp } from './lib/bench-app.mjs';
import { fillLibrary } from './lib/page-library.mjs';
import { waitForLibraryLoad } from '../e2e/lib/in-page.mjs';

const LIBRARY = { seed: 13, prompts: 10_000, folders: 200, levels: 4 };
// Typed one character at a time: words of titles, a typo, words only in contents, a miss.
const QUERIES = [
  'invoice su',
  'reviw code',
  'extract fi',
  'meeting ag',
  'legal clau',
  'budgte for',
  'standup da',
  'qzxv kjwpl',
  'résumé job',
  'customer t',
];
const PAINT_QUERIES = QUERIES.slice(0, 4);
const FIRST_RENDERS = 12;
const TARGET_LIST_MS = 16;
const TARGET_PAINT_MS = 16;
const TARGET_FIRST_RENDER_MS = 100;

const percentile = (values, p) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
};
const ms = (v) => `${v.toFixed(1)} ms`;
const verdict = (value, target) => (value <= target ? '' : ', OVER');

// (a): every prefix of every query through the page's own list functions, as the prompt list and
// the palette call them. The caches they keep are built once per list, after the list is drawn;
// their cost is reported apart: for a new list of the same rows (a star, a save) and for a list
// of all new rows (a load).
const LIST_SCRIPT = `
const [queries, done] = arguments;
const { lists, libraryStore } = window.__vespra;
const time = (fn) => { const t0 = performance.now(); const r = fn(); return [performance.now() - t0, r]; };
const { prompts, folders } = libraryStore.getState();
const all = { kind: 'all' };
lists.listPrompts(prompts, folders, all, 'inv', 'updated');
lists.paletteItems([], prompts, 'inv');
const [changedList] = time(() => lists.listPrompts([...prompts], folders, all, 'inv', 'updated'));
const [changedPalette] = time(() => lists.paletteItems([], [...prompts], 'inv'));
const fresh = prompts.map((p) => ({ ...p }));
const [loadedList] = time(() => lists.listPrompts(fresh, folders, all, 'inv', 'updated'));
const list = [], palette = [];
for (const q of queries) {
  for (let i = 1; i <= q.length; i++) {
    list.push(time(() => lists.listPrompts(prompts, folders, all, q.slice(0, i), 'updated'))[0]);
    palette.push(time(() => lists.paletteItems([], prompts, q.slice(0, i)))[0]);
  }
}
done({ changedList, changedPalette, loadedList, list, palette });`;

// (b): a key listener that runs before React's records the key; the frame after the list has
// changed is the paint.
const ARM_SCRIPT = `
window.__paints = [];
window.addEventListener('keydown', () => {
  const t0 = performance.now();
  requestAnimationFrame(() => setTimeout(() => window.__paints.push(performance.now() - t0), 0));
}, { capture: true });
const box = document.getElementById('prompt-search');
box.focus();`;

const CLEAR_SCRIPT = `
const done = arguments[arguments.length - 1];
const box = document.getElementById('prompt-search');
window.__vespra.libraryStore.getState().setSearch('');
box.focus();
requestAnimationFrame(() => setTimeout(done, 50));`;

const WAIT_PAINT_SCRIPT = `
const [count, done] = arguments;
const poll = () => (window.__paints.length >= count ? done(window.__paints.length) : setTimeout(poll, 5));
poll();`;

// (c): from the sidebar's Library button to the first frame that shows the list.
const FIRST_RENDER_SCRIPT = `
const [runs, done] = arguments;
const button = (label) => [...document.querySelectorAll('nav.sidebar button')].find((b) => b.textContent.endsWith(label));
const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
(async () => {
  const times = [];
  let rows = 0;
  for (let i = 0; i < runs; i++) {
    button('Runner').click();
    while (document.querySelector('.library-view')) await frame();
    await frame();
    const t0 = performance.now();
    button('Library').click();
    while (!document.querySelector('.prompt-list-item')) await new Promise((r) => requestAnimationFrame(r));
    await new Promise((r) => setTimeout(r, 0));
    times.push(performance.now() - t0);
    rows = document.querySelectorAll('.prompt-list-item').length;
  }
  done({ times, rows, nodes: document.querySelectorAll('.library-view *').length });
})();`;

async function main() {
  await withBenchApp('library-navigation', async (app) => {
    const { session } = app;
    await waitForLibraryLoad(session);
    await session.setTimeouts({ script: 300_000 });
    const filled = await fillLibrary(session, LIBRARY);
    console.log(
      `library_navigation: ${filled.prompts} prompts (${LIBRARY.prompts} generated and the 5 examples), ` +
        `${filled.folders} folders, in the real web view`,
    );

    const first = await session.executeAsync(FIRST_RENDER_SCRIPT, FIRST_RENDERS);
    const firstMedian = median(first.times);
    console.log(
      `  (c) first render of the library page, sidebar click to painted: median ${ms(firstMedian)} ` +
        `(target ≤ ${TARGET_FIRST_RENDER_MS} ms${verdict(firstMedian, TARGET_FIRST_RENDER_MS)}), ` +
        `max ${ms(Math.max(...first.times))} over ${FIRST_RENDERS}; ${first.rows} list rows drawn, ` +
        `${first.nodes} elements in the view`,
    );

    const lists = await session.executeAsync(LIST_SCRIPT, QUERIES);
    const keys = lists.list.length;
    for (const [name, times] of [
      ['prompt list (listPrompts)', lists.list],
      ['palette list', lists.palette],
    ]) {
      const m = median(times);
      console.log(
        `  (a) ${name}, one keystroke: median ${ms(m)} (target ≤ ${TARGET_LIST_MS} ms${verdict(m, TARGET_LIST_MS)}), ` +
          `p95 ${ms(percentile(times, 95))}, max ${ms(Math.max(...times))} over ${keys} keystrokes`,
      );
    }
    console.log(
      `      building the search caches once per list, after it is drawn: a new list of the same rows ` +
        `${ms(lists.changedList)} (palette ${ms(lists.changedPalette)}), all rows new ${ms(lists.loadedList)}`,
    );

    await session.execute(ARM_SCRIPT);
    let count = 0;
    for (const query of PAINT_QUERIES) {
      await session.executeAsync(CLEAR_SCRIPT);
      count = await session.executeAsync(WAIT_PAINT_SCRIPT, 0);
      for (const ch of query) {
        await session.sendKeys(ch);
        count = await session.executeAsync(WAIT_PAINT_SCRIPT, count + 1);
      }
    }
    const paints = await session.execute('return window.__paints');
    const typed = paints.slice(-PAINT_QUERIES.length * 10);
    const pm = median(typed);
    console.log(
      `  (b) key in the search box until the list is painted: median ${ms(pm)} ` +
        `(target ≤ ${TARGET_PAINT_MS} ms${verdict(pm, TARGET_PAINT_MS)}), p95 ${ms(percentile(typed, 95))} ` +
        `over ${typed.length} keys`,
    );
  });
}

main().catch((e) => {
  console.error(`library_navigation: ${e.message}`);
  process.exitCode = 1;
});
