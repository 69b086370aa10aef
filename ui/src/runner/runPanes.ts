import { createStore, type StoreApi } from 'zustand/vanilla';
import { paneKey } from '../models/prices';
import type { ModelConfig, ModelResult } from '../models/records';
import { appendDelta, emptyResult, replaceResult } from './runRecordHelpers';

export interface RunPanesState {
  /** One per model of the last run, in its order. */
  results: ModelResult[];
  /** Keys of panes whose model has not sent its result yet. */
  loading: string[];
}

/**
 * The Runner's result panes. Deltas are gathered and applied per animation frame, one pane after
 * another until the frame's budget is spent, so eight streaming panes never make one long frame;
 * a pane's final result applies at once (after its gathered text, so nothing is lost or added
 * twice).
 */
export interface RunPanes {
  store: StoreApi<RunPanesState>;
  start(models: readonly ModelConfig[]): void;
  delta(key: string, text: string): void;
  /** Whether the pane is on screen; a hidden one is brought up to date when it shows again. */
  visible(key: string, shown: boolean): void;
  finish(result: ModelResult): void;
  /** The run's answer: every pane's final result; nothing is loading any more. */
  settle(results: ModelResult[] | null): void;
  clear(): void;
  dispose(): void;
}

type FrameScheduler = (flush: () => void) => () => void;
/** Runs a state change and renders it before returning, so its cost can be measured. */
type Apply = (change: () => void) => void;

const animationFrame: FrameScheduler = (flush) => {
  if (typeof requestAnimationFrame === 'function') {
    const id = requestAnimationFrame(flush);
    return () => cancelAnimationFrame(id);
  }
  const id = setTimeout(flush, 16);
  return () => clearTimeout(id);
};

/** Rendering work per frame; panes left over wait for the next frame, oldest first. */
export const FRAME_BUDGET_MS = 8;
/** How often a pane out of sight takes its gathered text. */
export const HIDDEN_EVERY_MS = 500;

export interface RunPanesOptions {
  schedule?: FrameScheduler;
  apply?: Apply;
  now?: () => number;
}

export function createRunPanes({
  schedule = animationFrame,
  apply = (change) => change(),
  now = () => performance.now(),
}: RunPanesOptions = {}): RunPanes {
  const store = createStore<RunPanesState>()(() => ({ results: [], loading: [] }));
  // Text waiting for its pane, in the order the panes first got some.
  let pending = new Map<string, string>();
  // Panes scrolled out of sight take their text less often, so they never fall far behind.
  const hidden = new Set<string>();
  const applied = new Map<string, number>();
  let cancelFrame: (() => void) | null = null;

  const applyText = (key: string, text: string) =>
    apply(() => store.setState((s) => ({ results: appendDelta(s.results, key, text) })));

  const unschedule = () => {
    cancelFrame?.();
    cancelFrame = null;
  };

  // Everything at once: before a final result, so its text is never applied twice.
  const flushAll = () => {
    unschedule();
    const texts = pending;
    pending = new Map();
    for (const [key, text] of texts) applyText(key, text);
  };

  // One frame's share: panes in turn until the budget is spent.
  const frame = () => {
    cancelFrame = null;
    const started = now();
    for (const [key, text] of pending) {
      const last = applied.get(key);
      if (hidden.has(key) && last !== undefined && started - last < HIDDEN_EVERY_MS) continue;
      pending.delete(key);
      applied.set(key, started);
      applyText(key, text);
      if (now() - started >= FRAME_BUDGET_MS) break;
    }
    if (pending.size > 0) cancelFrame = schedule(frame);
  };

  const drop = () => {
    unschedule();
    pending = new Map();
  };

  return {
    store,
    start(models) {
      drop();
      store.setState({ results: models.map(emptyResult), loading: models.map((m) => m.key) });
    },
    delta(key, text) {
      pending.set(key, (pending.get(key) ?? '') + text);
      cancelFrame ??= schedule(frame);
    },
    visible(key, shown) {
      if (shown) hidden.delete(key);
      else hidden.add(key);
      if (shown && pending.has(key)) cancelFrame ??= schedule(frame);
    },
    finish(result) {
      flushAll();
      const key = paneKey(result);
      const { results, loading } = store.getState();
      store.setState({ results: replaceResult(results, result), loading: loading.filter((k) => k !== key) });
    },
    settle(results) {
      flushAll();
      store.setState((s) => ({ results: results ?? s.results, loading: [] }));
    },
    clear() {
      drop();
      store.setState({ results: [], loading: [] });
    },
    dispose: drop,
  };
}
