// The reference the start-up and memory benchmarks measure Vespra against: bench/bare_window.c, a
// bare WebKitGTK window with Vespra's renderer choices and paint wait. Also the memory of a
// process with its children (the application, its web process and its network process).
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { tmpdir } from 'node:os';
import { freshHome } from '../../e2e/lib/fresh-home.mjs';
import { startSessionBus } from '../../e2e/lib/session-bus.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');

// The built reference window: VESPRA_BARE_WINDOW, else beside the application's build tree.
export function bareWindowPath() {
  if (process.env.VESPRA_BARE_WINDOW) return resolve(process.env.VESPRA_BARE_WINDOW);
  const app = process.env.VESPRA_APP ? resolve(process.env.VESPRA_APP) : join(root, 'build', 'src', 'vespra');
  return join(dirname(dirname(app)), 'bench', 'bare_window');
}

// Starts `program` (Vespra or the bare window; both print "first-paint <monotonic µs>") with
// `env`. Resolves to { child, paintMs } once it has painted, paintMs counted from the spawn. With
// `exitAfterPaint` the program closes by itself and the promise waits for its clean exit.
export function startToPaint(program, env, { exitAfterPaint = true, timeoutMs = 30_000 } = {}) {
  return new Promise((resolveRun, reject) => {
    const runEnv = { ...env };
    if (exitAfterPaint) runEnv.VESPRA_EXIT_AFTER_PAINT = '1';
    else delete runEnv.VESPRA_EXIT_AFTER_PAINT;
    // hrtime and g_get_monotonic_time read the same clock (CLOCK_MONOTONIC).
    const spawnedNs = process.hrtime.bigint();
    const child = spawn(program, [], { env: runEnv, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    let paintMs = null;
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.stdout.on('data', (d) => {
      stdout += d;
      const m = paintMs === null && /^first-paint (\d+)$/m.exec(stdout);
      if (!m) return;
      paintMs = Number(BigInt(m[1]) * 1000n - spawnedNs) / 1e6;
      if (!exitAfterPaint) {
        clearTimeout(timer);
        resolveRun({ child, paintMs });
      }
    });
    child.stderr.on('data', (d) => (stderr += d));
    child.once('error', reject);
    child.once('close', (code, signal) => {
      clearTimeout(timer);
      if (paintMs !== null && code === 0) return resolveRun({ child, paintMs });
      if (paintMs === null || exitAfterPaint)
        reject(new Error(`${program}: no clean first paint (exit ${code ?? signal}): ${stderr.trim().slice(-500)}`));
    });
  });
}

function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    // The name in parentheses may hold spaces and parentheses; the fields follow the last ")".
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return null;
  }
}

// `pid` and every process below it.
export function processTree(pid) {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (/^\d+$/.test(name)) parents.set(Number(name), parentOf(name));
  }
  const tree = [pid];
  for (let i = 0; i < tree.length; i++) {
    for (const [child, parent] of parents) if (parent === tree[i]) tree.push(child);
  }
  return tree;
}

function statusKiB(pid, field) {
  try {
    const m = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0; // gone in between
  }
}

// Memory of `pid` and its children in MiB: resident now, and the sum of each one's own peak
// (VmHWM) since it started, which is what "peak" means in the benchmarks' figures.
export function treeMemoryMiB(pid) {
  const tree = processTree(pid);
  const sum = (field) => tree.reduce((total, p) => total + statusKiB(p, field), 0) / 1024;
  return { rssMiB: sum('VmRSS'), peakMiB: sum('VmHWM') };
}

const treeRssMiB = (pid) => treeMemoryMiB(pid).rssMiB;

// Resolves once treeRssMiB(pid) has stayed within 1 MiB for `quietMs`, at most after `limitMs`:
// the settled figure.
export async function settledTreeMiB(pid, { quietMs = 1000, limitMs = 10_000 } = {}) {
  const until = Date.now() + limitMs;
  let steady = treeRssMiB(pid);
  let since = Date.now();
  for (;;) {
    await new Promise((r) => setTimeout(r, 50));
    const now = treeRssMiB(pid);
    if (Math.abs(now - steady) > 1) {
      steady = now;
      since = Date.now();
    } else if (Date.now() - since >= quietMs || Date.now() >= until) {
      return now;
    }
  }
}

// The bare window's memory on a fresh profile: { peakMiB, settledMiB } of it, its web process
// and its network process, from the start until it has settled after its first paint. `env`
// gives it a display (DISPLAY); without DBUS_SESSION_BUS_ADDRESS it gets a private session bus.
export async function bareWindowMemory(env = process.env) {
  const home = freshHome('vespra-bare-');
  const bus = env.DBUS_SESSION_BUS_ADDRESS
    ? null
    : await startSessionBus(join(process.env.VESPRA_OUT || tmpdir(), 'bare-window-dbus.log'));
  let child;
  try {
    const runEnv = { ...env, ...home.env, NO_AT_BRIDGE: '1' };
    if (bus) runEnv.DBUS_SESSION_BUS_ADDRESS = bus.address;
    ({ child } = await startToPaint(bareWindowPath(), runEnv, { exitAfterPaint: false }));
    const settledMiB = await settledTreeMiB(child.pid);
    return { peakMiB: treeMemoryMiB(child.pid).peakMiB, settledMiB };
  } finally {
    if (child && child.exitCode === null) {
      const closed = new Promise((r) => child.once('close', r));
      child.kill('SIGTERM');
      await closed;
    }
    home.remove();
    await bus?.stop();
  }
}
