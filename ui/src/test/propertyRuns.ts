/** How many cases a property test tries: a few in the test run, many when a benchmark asks. */
export const FUZZ_RUNS = Number(process.env.VESPRA_FUZZ_RUNS) || 0;
export const runs = (short: number) => ({ numRuns: FUZZ_RUNS || short });
/** A long run has no time limit of its own; a hang still ends the benchmark's run. */
export const RUN_TIMEOUT = FUZZ_RUNS ? 24 * 3_600_000 : undefined;
