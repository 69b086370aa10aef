// A long run of Vitest property and fuzzing files: the files scripts/test runs briefly, here
// with VESPRA_FUZZ_RUNS generated cases per property. Prints "<name>: <runs> generated <what> per
// property, <tests>, in <s> s (target: ...)", or the run's output and a failure.
import { spawn } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = join(resolve(dirname(fileURLToPath(import.meta.url)), '..', '..'), 'ui');

export function longVitestRun({ name, files, defaultRuns, what, target }) {
  const runs = process.env.VESPRA_FUZZ_RUNS || String(defaultRuns);
  const started = Date.now();
  const child = spawn('npx', ['vitest', 'run', ...files], {
    cwd: ui,
    env: { ...process.env, VESPRA_FUZZ_RUNS: runs },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let out = '';
  child.stdout.on('data', (chunk) => (out += chunk));
  child.on('close', (code) => {
    const seconds = ((Date.now() - started) / 1000).toFixed(0);
    const tests = /Tests\s+(.*)/.exec(out)?.[1]?.trim() ?? '?';
    if (code === 0) {
      console.log(`${name}: ${runs} generated ${what} per property, ${tests}, in ${seconds} s (target: ${target})`);
    } else {
      process.stdout.write(out);
      console.error(`${name}: failed after ${seconds} s`);
      process.exitCode = 1;
    }
  });
}
