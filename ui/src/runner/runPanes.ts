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
 * The Runner's result panes. Deltas are gathered and applied once per animation frame, so a
 * burst of events costs one render; a pane's final result applies at once (after its gathered
 * text, so nothing is lost or added twice).
 */
export interface RunPanes {
  store: StoreApi<RunPanesState>;
  start(models: readonly ModelConfig[]): void;
  delta(key: string, text: string): void;
  finish(result: ModelResult): void;
  /** The run's answer: every pane's final result; nothing is loading any more. */
  settle(results: ModelResult[] | null): void;
  clear(): void;
  dispose(): void;
}

type FrameScheduler = (flush: () => void) => () => void;

const animationFrame: FrameScheduler = (flush) => {
  if (typeof requestAnimationFrame === 'function') {
    const id = requestAnimationFrame(flush);
    return () => cancelAnimationFrame(id);
  }
  const id = setTimeout(flush, 16);
  return () => clearTimeout(id);
};

export function createRunPanes(schedule: FrameScheduler = animationFrame): RunPanes {
  const store = createStore<RunPanesState>()(() => ({ results: [], loading: [] }));
  let pending = new Map<string, string>();
  let cancelFrame: (() => void) | null = null;

  const flush = () => {
    cancelFrame?.();
    cancelFrame = null;
    if (pending.size === 0) return;
    const texts = pending;
    pending = new Map();
    let results = store.getState().results;
    for (const [key, text] of texts) results = appendDelta(results, key, text);
    store.setState({ results });
  };

  const drop = () => {
    cancelFrame?.();
    cancelFrame = null;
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
      cancelFrame ??= schedule(flush);
    },
    finish(result) {
      flush();
      const key = paneKey(result);
      const { results, loading } = store.getState();
      store.setState({ results: replaceResult(results, result), loading: loading.filter((k) => k !== key) });
    },
    settle(results) {
      flush();
      store.setState((s) => ({ results: results ?? s.results, loading: [] }));
    },
    clear() {
      drop();
      store.setState({ results: [], loading: [] });
    },
    dispose: drop,
  };
}
