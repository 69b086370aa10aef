// The long run of the CSV codec's property tests: the same Vitest file that scripts/test runs
// briefly, here with many more generated tables and texts (VESPRA_FUZZ_RUNS, default 50,000 per
// property). Passes when every table came back through toCsv and parseCsv and no text made
// parseCsv throw; prints how long it took.
import { spawn } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = join(resolve(dirname(fileURLToPath(import.meta.url)), '..'), 'ui');
const runs = process.env.VESPRA_FUZZ_RUNS || '50000';

const started = Date.now();
const child = spawn('npx', ['vitest', 'run', 'src/evaluate/csv.property.test.ts'], {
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
    console.log(`evaluate_csv_property: ${runs} generated cases per property, ${tests}, in ${seconds} s (target: no failure)`);
  } else {
    process.stdout.write(out);
    console.error(`evaluate_csv_property: failed after ${seconds} s`);
    process.exitCode = 1;
  }
});
