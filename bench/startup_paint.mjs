// Start-up to first paint: from spawning the application to the page's first painted frame, as
// the application reports it (VESPRA_EXIT_AFTER_PAINT=1 prints "first-paint <monotonic µs>" and
// closes), beside the same for a bare WebKitGTK window (bench/bare_window.c) with the same
// renderer choices and paint wait. Starts alternate between the two, each on a fresh profile;
// one start of each warms the system's caches and is reported, not counted; then the median of
// RUNS each. Needs a test-hooks build (VESPRA_APP); uses DISPLAY or a private Xvfb, and always a
// private session bus. VESPRA_APP_BEFORE names an earlier build to alternate in the same run, so a
// change is measured against its base under the same machine load.
import './lib/bench-env.mjs';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { freshHome } from '../e2e/lib/fresh-home.mjs';
import { startSessionBus } from '../e2e/lib/session-bus.mjs';
import { startXvfb } from '../e2e/lib/xvfb.mjs';
import { median } from './lib/bench-app.mjs';
import { bareWindowPath, startToPaint } from './lib/bare-window.mjs';

const app = process.env.VESPRA_APP;
const before = process.env.VESPRA_APP_BEFORE || null;
const out = process.env.VESPRA_OUT;
const RUNS = Math.max(10, Number(process.env.VESPRA_STARTUP_RUNS) || 10);
const TARGET_MS = 300;
const TARGET_RATIO = 1.15;

// One start of `program` on a fresh profile; resolves to milliseconds from spawn to first paint.
async function startOnce(program, env) {
  const home = freshHome('vespra-bench-');
  try {
    return (await startToPaint(program, { ...env, ...home.env })).paintMs;
  } finally {
    home.remove();
  }
}

async function main() {
  mkdirSync(out, { recursive: true });
  const bare = bareWindowPath();
  const xvfb = process.env.DISPLAY ? null : await startXvfb(join(out, 'startup-xvfb.log'));
  const bus = await startSessionBus(join(out, 'startup-dbus.log'));
  try {
    const env = {
      ...process.env,
      DISPLAY: xvfb?.display ?? process.env.DISPLAY,
      DBUS_SESSION_BUS_ADDRESS: bus.address,
      NO_AT_BRIDGE: '1',
    };
    const firstVespra = await startOnce(app, env);
    const firstBare = await startOnce(bare, env);
    if (before) await startOnce(before, env);
    const vespra = [];
    const reference = [];
    const earlier = [];
    const programs = [[app, vespra], [bare, reference], ...(before ? [[before, earlier]] : [])];
    for (let i = 0; i < RUNS; i++) {
      // Which goes first rotates too, so none always follows another's teardown.
      for (let k = 0; k < programs.length; k++) {
        const [program, times] = programs[(i + k) % programs.length];
        times.push(await startOnce(program, env));
      }
    }
    const f = (ms) => `${ms.toFixed(1)} ms`;
    const spread = (times) => `min ${f(Math.min(...times))}, max ${f(Math.max(...times))}`;
    const v = median(vespra);
    const b = median(reference);
    const ratio = v / b;
    console.log(
      `startup_paint: Vespra median ${f(v)} (target ≤ ${TARGET_MS} ms${v <= TARGET_MS ? '' : ', OVER'}), ` +
        `${spread(vespra)} over ${RUNS} starts, fresh profile each; first start ${f(firstVespra)}`,
    );
    console.log(
      `startup_paint: bare WebKitGTK window median ${f(b)}, ${spread(reference)} over ${RUNS} starts ` +
        `alternating with Vespra's; first start ${f(firstBare)}`,
    );
    console.log(
      `startup_paint: ratio Vespra / bare window ${ratio.toFixed(2)} ` +
        `(target ≤ ${TARGET_RATIO}${ratio <= TARGET_RATIO ? '' : ', OVER'})`,
    );
    if (before) {
      const e = median(earlier);
      console.log(
        `startup_paint: the earlier build (VESPRA_APP_BEFORE) median ${f(e)}, ${spread(earlier)}, ratio to the ` +
          `bare window ${(e / b).toFixed(2)}; this build ${f(v - e)} against it`,
      );
    }
  } finally {
    await bus.stop();
    await xvfb?.stop();
  }
}

main().catch((e) => {
  console.error(`startup_paint: ${e.message}`);
  process.exitCode = 1;
});
