// The long run of the CSV codec's property tests: the same Vitest file that scripts/test runs
// briefly, here with many more generated tables and texts (VESPRA_FUZZ_RUNS, default 50,000 per
// property). Passes when every table came back through toCsv and parseCsv and no text made
// parseCsv throw; prints how long it took.
import { longVitestRun } from './lib/long-vitest.mjs';

longVitestRun({
  name: 'evaluate_csv_property',
  files: ['src/evaluate/csv.property.test.ts'],
  defaultRuns: 50_000,
  what: 'cases',
  target: 'no failure',
});
