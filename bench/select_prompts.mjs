// A large library from start to screen, in the real web view: a generated library of 10,000
// prompts (plus the five examples; contents 200–4,000 characters, about 2,100 on average) beside
// an empty profile. Alternating starts of each, one application per start:
// - process start → library loaded (the library store's first load has ended), and page start →
//   library loaded;
// - memory of the three processes (application, WebKit web process, network process): peak
//   during the load (the sum of each one's high-water mark) and settled a few seconds later;
// then the page's own selectPrompts of that library, timed from the page.
// Needs a test-hooks build (VESPRA_APP); uses DISPLAY or a private Xvfb, and a private bus.
// VESPRA_APP_BEFORE names an earlier build measured in the same run on the same library (its
// selectPrompts, and its library starts alternating with the others), so a change is compared
// with its base under the same machine load.
import './lib/bench-env.mjs';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchApp, waitForPage } from '../e2e/lib/app.mjs';
import { freshHome } from '../e2e/lib/fresh-home.mjs';
import { startSessionBus } from '../e2e/lib/session-bus.mjs';
import { startXvfb } from '../e2e/lib/xvfb.mjs';
import { waitForLibraryLoad } from '../e2e/lib/in-page.mjs';
import { median } from './lib/bench-app.mjs';
import { fillLibrary } from './lib/page-library.mjs';

const LIBRARY = { seed: 13, prompts: 10_000, folders: 200, levels: 4 };
const STARTS = Number(process.env.VESPRA_BENCH_STARTS || 5);
const SELECT_RUNS = 10;
const SETTLE_MS = 4000;
const TARGET_LOADED_MS = 250;
const TARGET_SELECT_MS = 150;
const TARGET_PEAK_RATIO = 1.3;
const LOADED_MARK = 'library-loaded';
const BEFORE = process.env.VESPRA_APP_BEFORE ? resolve(process.env.VESPRA_APP_BEFORE) : null;

const here = dirname(fileURLToPath(import.meta.url));
const BARE_RUNS = 3;

// The bare WebKitGTK window's memory (bench/lib/bare-window.mjs, shared with the start-up
// benchmark), or null where that reference is not built.
async function bareWindowMemory(base) {
  const module = join(here, 'lib', 'bare-window.mjs');
  if (!existsSync(module)) return null;
  const bare = await import(module);
  if (!existsSync(bare.bareWindowPath())) return null;
  const runs = [];
  for (let i = 0; i < BARE_RUNS; i++) runs.push(await bare.bareWindowMemory({ ...process.env, ...base }));
  return { peakKb: median(runs.map((r) => r.peakMiB)) * 1024, settledKb: median(runs.map((r) => r.settledMiB)) * 1024 };
}

const epochNow = () => performance.timeOrigin + performance.now();
const ms = (v) => `${v.toFixed(0)} ms`;
const mib = (kb) => `${(kb / 1024).toFixed(0)} MiB`;
const verdict = (ok) => (ok ? '' : ', OVER');

// The application and the processes it started (WebKit's web and network processes).
function processTree(pid) {
  const children = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) children.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return [pid, ...children];
}

function memoryKb(pids, field) {
  let sum = 0;
  for (const pid of pids) {
    const m = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    sum += m ? Number(m[1]) : 0;
  }
  return sum;
}

// One start with `home`'s data (a new runtime folder each time, as between a user's starts).
async function timedStart(base, home, name, program = undefined) {
  const runtime = mkdtempSync(join(tmpdir(), 'vespra-bench-run-'));
  const spawned = epochNow();
  const app = await launchApp({ name, env: { ...base, ...home.env, XDG_RUNTIME_DIR: runtime }, app: program });
  try {
    await waitForPage(app.session);
    const mark = await app.session.executeAsync(
      `const done = arguments[arguments.length - 1];
      const look = () => {
        const [m] = performance.getEntriesByName(${JSON.stringify(LOADED_MARK)});
        if (m) done({ origin: performance.timeOrigin, at: m.startTime,
                      prompts: window.__vespra.libraryStore.getState().prompts.length });
        else setTimeout(look, 5);
      };
      look();`,
    );
    const pids = processTree(app.pid);
    if (pids.length < 3) throw new Error(`Expected the application and two WebKit processes, found ${pids.length}.`);
    const peakKb = memoryKb(pids, 'VmHWM');
    await new Promise((r) => setTimeout(r, SETTLE_MS));
    const settledKb = memoryKb(processTree(app.pid), 'VmRSS');
    return {
      startToLoaded: mark.origin + mark.at - spawned,
      pageToLoaded: mark.at,
      prompts: mark.prompts,
      peakKb,
      settledKb,
    };
  } finally {
    await app.quit().catch(() => {});
    rmSync(runtime, { recursive: true, force: true });
  }
}

const SELECT_SCRIPT = `
const [runs, done] = arguments;
const { libraryDb } = window.__vespra;
const ipc = window.webkit.messageHandlers.ipc;
const query = 'SELECT id, title, content, folder_id, tags_json, description, is_favorite, use_count, last_used_at, created_at, updated_at FROM prompts ORDER BY updated_at DESC';
(async () => {
  const times = [], reply = [], parse = [];
  let rows = 0, chars = 0, ordered = true;
  for (let i = 0; i < runs + 2; i++) {
    const t0 = performance.now();
    const list = await libraryDb.selectPrompts();
    const t = performance.now() - t0;
    // The same statement straight through the channel, to show where the time goes.
    const t1 = performance.now();
    const answer = await ipc.postMessage({ cmd: 'plugin:sql|select', args: { db: 'sqlite:vespra.db', query, values: [] } });
    const t2 = performance.now();
    if (typeof answer === 'string') JSON.parse(answer);
    const t3 = performance.now();
    if (i < 2) continue; // warm-up
    times.push(t);
    reply.push(t2 - t1);
    parse.push(t3 - t2);
    rows = list.length;
    chars = list.reduce((n, p) => n + p.content.length, 0);
    for (let k = 1; k < list.length; k++) if (list[k - 1].updated_at < list[k].updated_at) ordered = false;
  }
  done({ times, reply, parse, rows, chars, ordered });
})().catch((e) => done({ error: String((e && e.message) || e) }));`;

// The page's selectPrompts of the library, timed in the page (see SELECT_SCRIPT).
async function timedSelects(app) {
  await app.session.setTimeouts({ script: 300_000 });
  const select = await app.session.call(
    'POST',
    '/execute/async',
    { script: SELECT_SCRIPT, args: [SELECT_RUNS] },
    { timeoutMs: 300_000 },
  );
  if (select.error) throw new Error(select.error);
  if (select.rows !== LIBRARY.prompts + 5 || !select.ordered)
    throw new Error(`selectPrompts returned ${select.rows} rows${select.ordered ? '' : ' out of order'}.`);
  return select;
}

async function main() {
  const out = process.env.VESPRA_OUT;
  mkdirSync(out, { recursive: true });
  const xvfb = process.env.DISPLAY ? null : await startXvfb(join(out, 'library-load-xvfb.log'));
  const bus = await startSessionBus(join(out, 'library-load-dbus.log'));
  const base = { DISPLAY: xvfb?.display ?? process.env.DISPLAY, DBUS_SESSION_BUS_ADDRESS: bus.address, NO_AT_BRIDGE: '1' };
  const library = freshHome('vespra-bench-');
  try {
    // The library, written once through the page's SQL command, and the page's selectPrompts of it.
    const app = await launchApp({ name: 'library-fill', env: { ...base, ...library.env } });
    let select;
    try {
      await waitForPage(app.session);
      await waitForLibraryLoad(app.session);
      const filled = await fillLibrary(app.session, LIBRARY);
      if (filled.prompts !== LIBRARY.prompts + 5) throw new Error(`The library holds ${filled.prompts} prompts.`);
      select = await timedSelects(app);
    } finally {
      await app.quit().catch(() => {});
    }
    // The earlier build's selectPrompts of the same library, in an application of its own.
    let selectBefore = null;
    if (BEFORE) {
      const runtime = mkdtempSync(join(tmpdir(), 'vespra-bench-run-'));
      const earlier = await launchApp({
        name: 'before-select',
        env: { ...base, ...library.env, XDG_RUNTIME_DIR: runtime },
        app: BEFORE,
      });
      try {
        await waitForPage(earlier.session);
        await waitForLibraryLoad(earlier.session);
        selectBefore = await timedSelects(earlier);
      } finally {
        await earlier.quit().catch(() => {});
        rmSync(runtime, { recursive: true, force: true });
      }
    }

    // Alternating starts: an empty profile (new each time) and the library (with the earlier
    // build's start of it, when given).
    const empty = [];
    const full = [];
    const fullBefore = [];
    for (let i = 0; i < STARTS; i++) {
      const home = freshHome('vespra-bench-');
      try {
        empty.push(await timedStart(base, home, `empty-${i}`));
      } finally {
        home.remove();
      }
      const r = await timedStart(base, library, `library-${i}`);
      if (r.prompts !== LIBRARY.prompts + 5) throw new Error(`The library loaded ${r.prompts} prompts.`);
      if (BEFORE) fullBefore.push(await timedStart(base, library, `before-library-${i}`, BEFORE));
      full.push(r);
    }

    const med = (list, key) => median(list.map((r) => r[key]));
    const emptyStart = med(empty, 'startToLoaded');
    const fullStart = med(full, 'startToLoaded');
    const pageLoaded = med(full, 'pageToLoaded');
    const selectMedian = median(select.times);
    const report = (label, list) => {
      const peak = med(list, 'peakKb');
      const settled = med(list, 'settledKb');
      const ratio = peak / settled;
      return `${label}: peak ${mib(peak)}, settled ${mib(settled)}, peak/settled ${ratio.toFixed(2)}`;
    };
    const fullRatio = med(full, 'peakKb') / med(full, 'settledKb');
    const bare = await bareWindowMemory(base);
    const beside = (list) =>
      bare
        ? `; beside the bare window's ${mib(bare.peakKb)} / ${mib(bare.settledKb)}: ` +
          `${(med(list, 'peakKb') / bare.peakKb).toFixed(2)} / ${(med(list, 'settledKb') / bare.settledKb).toFixed(2)}`
        : '; the bare window reference is not built';
    console.log(
      `select_prompts: ${LIBRARY.prompts + 5} prompts, content ${Math.round(select.chars / select.rows)} ` +
        `characters on average; medians of ${STARTS} alternating starts each`,
    );
    console.log(
      `  start → library loaded: ${ms(fullStart)} beside the empty profile's ${ms(emptyStart)} ` +
        `(ratio ${(fullStart / emptyStart).toFixed(2)}); range ${ms(Math.min(...full.map((r) => r.startToLoaded)))}–` +
        `${ms(Math.max(...full.map((r) => r.startToLoaded)))}`,
    );
    console.log(
      `  page start → library loaded: ${ms(pageLoaded)} (target ≤ ${TARGET_LOADED_MS} ms${verdict(pageLoaded <= TARGET_LOADED_MS)}); ` +
        `empty profile ${ms(med(empty, 'pageToLoaded'))}`,
    );
    console.log(
      `  selectPrompts: median ${ms(selectMedian)} (target ≤ ${TARGET_SELECT_MS} ms${verdict(selectMedian <= TARGET_SELECT_MS)}), ` +
        `min ${ms(Math.min(...select.times))}, max ${ms(Math.max(...select.times))} over ${SELECT_RUNS} runs`,
    );
    console.log(
      `    the same statement by itself (medians): channel until the answer is in the page ${ms(median(select.reply))}, ` +
        `parsing the answer ${ms(median(select.parse))}`,
    );
    console.log(
      `  memory (application + web process + network process), ${report('library', full)} ` +
        `(target peak ≤ ${TARGET_PEAK_RATIO} × settled${verdict(fullRatio <= TARGET_PEAK_RATIO)})${beside(full)}`,
    );
    console.log(`  memory, ${report('empty profile', empty)}${beside(empty)}`);
    if (BEFORE) {
      const selectBeforeMedian = median(selectBefore.times);
      console.log(
        `  the earlier build (VESPRA_APP_BEFORE), same run: page start → library loaded ` +
          `${ms(med(fullBefore, 'pageToLoaded'))} (this build ${ms(pageLoaded)}); selectPrompts median ` +
          `${ms(selectBeforeMedian)} (this build ${ms(selectMedian)}); memory ${report('library', fullBefore)}`,
      );
    }
  } finally {
    library.remove();
    await bus.stop();
    await xvfb?.stop();
  }
}

main().catch((e) => {
  console.error(`select_prompts: ${e.message}`);
  process.exitCode = 1;
});
