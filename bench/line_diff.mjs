// The line diff as the Versions tab and the AI-improve review run it, in the real web view:
// lineDiff, collapseDiff and diffStats of two 5,000-line texts that differ in 50 lines spread
// through the text (target: at most 30 ms, median), and of two unrelated 2,000-line texts
// (reported). Each pair is timed afresh (new strings) after warm-up runs.
// Needs a test-hooks build (VESPRA_APP); uses DISPLAY or a private Xvfb, and a private bus.
import './lib/bench-env.mjs';
import { median, withBenchApp } from './lib/bench-app.mjs';
import { waitForLibraryLoad } from '../e2e/lib/in-page.mjs';

const TARGET_MS = 30;

const PAGE_SCRIPT = `
const [done] = arguments;
const { lineDiff, collapseDiff, diffStats } = window.__vespra.diff;
let seed = 11;
const random = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 4294967296);
const words = ['summarize', 'the', 'article', 'below', 'for', '{{audience}}', 'keep', 'names', 'numbers',
  'dates', 'exactly', 'as', 'written', 'überprüfe', 'le', 'résumé', '{{text}}', 'and', 'reply', 'with', 'JSON'];
const sentence = () => Array.from({ length: 4 + Math.floor(random() * 12) }, () => words[Math.floor(random() * words.length)]).join(' ');
const textOf = (lines) => lines.join('\\n');
function time(pairs, runs, warmUp) {
  const times = [];
  let rows = 0, stats = null;
  for (let i = 0; i < warmUp + runs; i++) {
    const [a, b] = pairs(i);
    const t0 = performance.now();
    const lines = lineDiff(a, b);
    const folded = collapseDiff(lines);
    stats = diffStats(lines);
    const t = performance.now() - t0;
    rows = folded.length;
    if (i >= warmUp) times.push(t);
  }
  return { times, rows, stats };
}
// The same base each time, but fresh strings, so nothing is reused between runs.
const base = Array.from({ length: 5000 }, (_, i) => i + ' ' + sentence());
const near = time((run) => {
  const a = base.map((l) => l + '');
  const b = a.slice();
  for (let k = 0; k < 50; k++) b[k * 100 + 37] = 'changed in run ' + run + ': ' + sentence();
  return [textOf(a), textOf(b)];
}, 20, 3);
const apart = time(() => [
  textOf(Array.from({ length: 2000 }, () => sentence())),
  textOf(Array.from({ length: 2000 }, () => sentence())),
], 5, 1);
done({ near, apart });`;

const ms = (v) => `${v.toFixed(1)} ms`;

async function main() {
  await withBenchApp('line-diff', async (app) => {
    await waitForLibraryLoad(app.session);
    await app.session.setTimeouts({ script: 600_000 });
    const r = await app.session.executeAsync(PAGE_SCRIPT);
    const nearMedian = median(r.near.times);
    console.log(
      `line_diff: two 5,000-line texts differing in 50 lines: lineDiff + collapseDiff + diffStats median ` +
        `${ms(nearMedian)} (target ≤ ${TARGET_MS} ms${nearMedian <= TARGET_MS ? '' : ', OVER'}), ` +
        `max ${ms(Math.max(...r.near.times))} over ${r.near.times.length} runs; ` +
        `+${r.near.stats.added} −${r.near.stats.removed}, ${r.near.rows} rows folded`,
    );
    console.log(
      `line_diff: two unrelated 2,000-line texts: median ${ms(median(r.apart.times))} (reported), ` +
        `max ${ms(Math.max(...r.apart.times))} over ${r.apart.times.length} runs; ` +
        `+${r.apart.stats.added} −${r.apart.stats.removed}`,
    );
  });
}

main().catch((e) => {
  console.error(`line_diff: ${e.message}`);
  process.exitCode = 1;
});
