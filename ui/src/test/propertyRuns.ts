// How long property tests run: one short round in the test run; a benchmark's long run sets
// VESPRA_FUZZ_RUNS and gets as many rounds as add up to it.

/** How many cases a long run generates per property (the benchmark sets it); 0 for the test run. */
export const FUZZ_RUNS = Number(process.env.VESPRA_FUZZ_RUNS) || 0;
const ROUND = 5_000;

/** Lets the test worker's event loop run, so it answers its runner between long rounds. */
export const yieldToRunner = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * The run counts of one property's rounds: one short round in the test run; in a long run as many
 * rounds as add up to FUZZ_RUNS, each its own test, so the test worker answers its runner between.
 */
export function rounds(short: number): number[] {
  if (!FUZZ_RUNS) return [short];
  return Array.from({ length: Math.ceil(FUZZ_RUNS / ROUND) }, (_, i) => Math.min(ROUND, FUZZ_RUNS - i * ROUND));
}
