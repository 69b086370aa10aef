// The seeded three-computer sync property test over many more seeds than the test run's 20:
// seeds 20 and up (VESPRA_SYNC_LONG_SEEDS of them, 200 by default) in a few processes at once.
// A failing seed prints its steps; replay it with VESPRA_SYNC_SEEDS=<seed>:1.
import { spawn } from 'node:child_process';
import { availableParallelism } from 'node:os';
import { dirname, join, resolve } from 'node:path';

const app = process.env.VESPRA_APP;
if (!app) {
  console.error('VESPRA_APP must name the built application (its build holds the tests).');
  process.exit(1);
}
const tests = join(dirname(dirname(resolve(app))), 'tests', 'vespra_sync_tests');
const seeds = Number(process.env.VESPRA_SYNC_LONG_SEEDS || 200);
const shards = Math.max(1, Math.min(6, availableParallelism() - 2));
const first = 20;

function shard(from, count) {
  return new Promise((done) => {
    const child = spawn(tests, ['--gtest_filter=Seeds/*', '--gtest_brief=1'], {
      env: { ...process.env, VESPRA_SYNC_SEEDS: `${from}:${count}` },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (out += d));
    child.on('close', (code) => done({ from, count, code, out }));
  });
}

const started = Date.now();
const per = Math.ceil(seeds / shards);
const runs = [];
for (let from = first; from < first + seeds; from += per) runs.push(shard(from, Math.min(per, first + seeds - from)));
const results = await Promise.all(runs);
const failed = results.filter((r) => r.code !== 0);
for (const r of failed) console.log(r.out);
const seconds = ((Date.now() - started) / 1000).toFixed(0);
console.log(
  `sync property, long run: seeds ${first} to ${first + seeds - 1} in ${shards} processes, ${seconds} s: ` +
    (failed.length ? `FAILED in ${failed.map((r) => `${r.from}+${r.count}`).join(', ')}` : 'all converged, no text lost, nothing stuck'),
);
process.exit(failed.length ? 1 : 0);
