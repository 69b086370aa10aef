// The long run of the library exchange's fuzzing and property tests: the same Vitest files that
// scripts/test runs briefly, here with many more generated files (VESPRA_FUZZ_RUNS, default
// 200,000 per property). Passes when every reader answered what it found or one of its own
// sentences, and every library came back through JSON and Markdown; prints how long it took.
import { spawn } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = join(resolve(dirname(fileURLToPath(import.meta.url)), '..'), 'ui');
const runs = process.env.VESPRA_FUZZ_RUNS || '200000';
const files = ['src/exchange/readImportFile.fuzz.test.ts', 'src/exchange/libraryExchange.property.test.ts'];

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
    console.log(`exchange_fuzz: ${runs} generated files per property, ${tests}, in ${seconds} s (target: no failure, no hang)`);
  } else {
    process.stdout.write(out);
    console.error(`exchange_fuzz: failed after ${seconds} s`);
    process.exitCode = 1;
  }
});
