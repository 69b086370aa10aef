// Start-up to first paint: from spawning the application to the page's first painted frame, as
// the application reports it (VESPRA_EXIT_AFTER_PAINT=1 prints "first-paint <monotonic µs>" and
// closes). One start with empty caches, then the median of 10. Needs a test-hooks build
// (VESPRA_APP); uses DISPLAY or a private Xvfb, and always a private session bus.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freshHome } from '../e2e/lib/fresh-home.mjs';
import { startSessionBus } from '../e2e/lib/session-bus.mjs';
import { startXvfb } from '../e2e/lib/xvfb.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const app = process.env.VESPRA_APP || join(root, 'build', 'src', 'vespra');
const out = resolve(process.env.VESPRA_OUT || join(root, 'out', 'bench'));
const RUNS = 10;
const TARGET_MS = 300;

// One start; resolves to milliseconds from spawn to first paint. The runtime folder is new each
// time (the instance guard lives there); caches and data carry over, as between a user's starts.
function startOnce(env) {
  return new Promise((resolveRun, reject) => {
    const runtime = mkdtempSync(join(tmpdir(), 'vespra-bench-run-'));
    // hrtime and g_get_monotonic_time read the same clock (CLOCK_MONOTONIC).
    const spawnedNs = process.hrtime.bigint();
    const child = spawn(app, [], {
      env: { ...env, XDG_RUNTIME_DIR: runtime, VESPRA_EXIT_AFTER_PAINT: '1' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    let paintedNs = null;
    child.stdout.on('data', (d) => {
      stdout += d;
      const m = /^first-paint (\d+)$/m.exec(stdout);
      if (m && paintedNs === null) paintedNs = BigInt(m[1]) * 1000n;
    });
    child.stderr.on('data', (d) => (stderr += d));
    const timer = setTimeout(() => child.kill('SIGKILL'), 30_000);
    child.once('error', reject);
    child.once('close', (code, signal) => {
      clearTimeout(timer);
      rmSync(runtime, { recursive: true, force: true });
      if (paintedNs === null || code !== 0)
        return reject(new Error(`no first paint (exit ${code ?? signal}): ${stderr.trim().slice(-500)}`));
      resolveRun(Number(paintedNs - spawnedNs) / 1e6);
    });
  });
}

async function main() {
  mkdirSync(out, { recursive: true });
  const xvfb = process.env.DISPLAY ? null : await startXvfb(join(out, 'startup-xvfb.log'));
  const bus = await startSessionBus(join(out, 'startup-dbus.log'));
  const home = freshHome('vespra-bench-');
  try {
    const env = {
      ...process.env,
      ...home.env,
      DISPLAY: xvfb?.display ?? process.env.DISPLAY,
      DBUS_SESSION_BUS_ADDRESS: bus.address,
      NO_AT_BRIDGE: '1',
    };
    // The first start fills the new home's caches (shaders, fonts): reported, not counted.
    const first = await startOnce(env);
    const times = [];
    for (let i = 0; i < RUNS; i++) times.push(await startOnce(env));
    times.sort((a, b) => a - b);
    const median = (times[RUNS / 2 - 1] + times[RUNS / 2]) / 2;
    const f = (ms) => `${ms.toFixed(1)} ms`;
    console.log(
      `startup_paint: median ${f(median)} (target ≤ ${TARGET_MS} ms${median <= TARGET_MS ? '' : ', OVER'}), ` +
        `min ${f(times[0])}, max ${f(times[RUNS - 1])} over ${RUNS} starts; first start with empty caches ${f(first)}`,
    );
  } finally {
    home.remove();
    await bus.stop();
    await xvfb?.stop();
  }
}

main().catch((e) => {
  console.error(`startup_paint: ${e.message}`);
  process.exitCode = 1;
});
