// The file commands with 32 MiB in the real application, their dialog answered at once by the
// test-only stand-in: import_pick_files of one 33,554,432-byte file, from the dialog's answer to
// the parsed value in the page (target: median at most 1 s), with the processes' peak memory
// growth; and export_save of a 32 MiB text from the page to the disk (target: median at most 1 s).
// Needs a test-hooks build (VESPRA_APP); uses DISPLAY or a private Xvfb, and a private bus.
import './lib/bench-env.mjs';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { median, withBenchApp } from './lib/bench-app.mjs';
import { invoke } from '../e2e/lib/page.mjs';

const SIZE = 33_554_432;
const RUNS = 7;
const TARGET_MS = 1000;
const run = promisify(execFile);

// Prompt-like text, a little of it beyond ASCII, cut to exactly SIZE bytes.
function promptText() {
  const paragraph = Buffer.from(
    '<!-- vespra:prompt {"description":"Résumé -\\u002d notes"} -->\n# Summarize for {{audience}}\n\n' +
      'Keep names, numbers and dates exactly as written; überprüfe die Fakten.\r\n',
  );
  const text = Buffer.alloc(SIZE, 'x');
  for (let at = 0; at + paragraph.length <= SIZE; at += paragraph.length) paragraph.copy(text, at);
  return text;
}

// Resident and peak resident memory (kB) of a process, from /proc.
function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(status)?.[1] ?? NaN);
  return { rss: kb('VmRSS'), peak: kb('VmHWM') };
}

async function webProcess(pid) {
  const { stdout } = await run('pgrep', ['-P', String(pid)]).catch(() => ({ stdout: '' }));
  for (const child of stdout.split('\n').filter(Boolean)) {
    // The kernel keeps 15 characters of a process name.
    if (readFileSync(`/proc/${child}/comm`, 'utf8').startsWith('WebKitWebProces')) return Number(child);
  }
  return null;
}

const CALL = `
const [cmd, args, runs, done] = arguments;
const ipc = window.webkit.messageHandlers.ipc;
(async () => {
  const times = [];
  let size = 0;
  const contents = args.contents === true ? window.__benchText : undefined;
  for (let i = 0; i < runs + 1; i++) {
    const t0 = performance.now();
    const reply = await ipc.postMessage({ cmd, args: contents === undefined ? args : { ...args, contents } });
    const envelope = JSON.parse(reply);
    const t1 = performance.now();
    if (!envelope.ok) throw new Error(envelope.error);
    if (cmd === 'import_pick_files') {
      size = envelope.value[0].content.length;
      window.__benchText = envelope.value[0].content;
    }
    if (i > 0) times.push(t1 - t0); // the first run warms up
  }
  done({ times, size });
})().catch((e) => done({ error: String(e && e.message || e) }));`;

async function timed(session, cmd, args, runs = RUNS) {
  const r = await session.call('POST', '/execute/async', { script: CALL, args: [cmd, args, runs] }, { timeoutMs: 600_000 });
  if (r.error) throw new Error(`${cmd}: ${r.error}`);
  return r;
}

const ms = (v) => `${v.toFixed(0)} ms`;
const line = (name, times, extra) => {
  const m = median(times);
  return (
    `  ${name}: median ${ms(m)} (target at most ${TARGET_MS} ms${m <= TARGET_MS ? '' : ', OVER'}), ` +
    `min ${ms(Math.min(...times))}, max ${ms(Math.max(...times))} over ${RUNS} runs${extra}`
  );
};

async function main() {
  const dir = mkdtempSync(join(tmpdir(), 'vespra-bench-files-'));
  const picked = join(dir, 'library.md');
  const saved = join(dir, 'saved.md');
  const text = promptText();
  writeFileSync(picked, text);
  try {
    await withBenchApp('file-dialogs', async (app) => {
      const { session } = app;
      await session.setTimeouts({ script: 600_000 });
      const web = await webProcess(app.pid);
      const before = { app: memory(app.pid), web: web && memory(web) };

      await invoke(session, 'test_file_dialog', { answers: Array(RUNS + 2).fill({ paths: [picked] }) });
      // One pick alone first, for the memory it takes; then the timed runs.
      await timed(session, 'import_pick_files', {}, 0);
      const once = { app: memory(app.pid), web: web && memory(web) };
      const pick = await timed(session, 'import_pick_files', {});
      if (pick.size !== text.toString('utf8').length) throw new Error(`import_pick_files gave ${pick.size} characters.`);
      const after = { app: memory(app.pid), web: web && memory(web) };
      const growth = (b, a) => `${((a.peak - b.rss) / 1024).toFixed(0)} MiB`;
      const peaks = (at) =>
        `application ${growth(before.app, at.app)}` + (web ? `, web process ${growth(before.web, at.web)}` : '');
      console.log(`file_dialogs: one file of ${SIZE} bytes, its dialog answered at once`);
      console.log(line('import_pick_files to the parsed value in the page', pick.times, ''));
      console.log(`    peak memory growth (resident): after one pick ${peaks(once)}; after ${RUNS + 2} picks ${peaks(after)}`);

      await invoke(session, 'test_file_dialog', { answers: Array(RUNS + 1).fill({ paths: [saved] }) });
      const save = await timed(session, 'export_save', { defaultName: 'saved.md', kind: 'markdown', contents: true });
      if (statSync(saved).size !== SIZE) throw new Error(`export_save wrote ${statSync(saved).size} bytes.`);
      console.log(line('export_save from the page to the disk', save.times, ''));
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(`file_dialogs: ${e.message}`);
  process.exitCode = 1;
});
