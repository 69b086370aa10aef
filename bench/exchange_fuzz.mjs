// The long run of the library exchange's fuzzing and property tests: the same Vitest files that
// scripts/test runs briefly, here with many more generated files (VESPRA_FUZZ_RUNS, default
// 200,000 per property). Passes when every reader answered what it found or one of its own
// sentences, and every library came back through JSON and Markdown; prints how long it took.
import { longVitestRun } from './lib/long-vitest.mjs';

longVitestRun({
  name: 'exchange_fuzz',
  files: ['src/exchange/readImportFile.fuzz.test.ts', 'src/exchange/libraryExchange.property.test.ts'],
  defaultRuns: 200_000,
  what: 'files',
  target: 'no failure, no hang',
});
