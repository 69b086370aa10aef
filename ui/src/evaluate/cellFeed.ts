import { useCallback, useSyncExternalStore } from 'react';
import { cellKey } from './batchGrid';
import type { BatchCell, CellRef } from './evalRecords';
import { useEvalStore } from './evalStore';

// What the batch views show of a batch's cells, paced: results can arrive hundreds of times a
// second while a batch runs, but the views take the cells as they stand at once after a quiet
// spell and then at most every PACE_MS. Each time the new cell list is compared with the one
// shown by position (a result or rating replaces one entry, a new cell is appended), and only the
// views of the cells that changed render again. One store subscription per open batch, not one
// per cell. While cells keep arriving the feed reports the batch as streaming, and the views stop
// animating (every animated frame of this page costs the channel replies time).

type Listener = () => void;

/** At most this often the views take new cells. */
const PACE_MS = 100;
/** Cells shown again within this long of the last time make the batch count as streaming... */
const STREAMING_GAP_MS = 300;
/** ...until none came for this long. */
const CALM_MS = 600;

interface Feed {
  /** The list the views show. */
  shown: readonly BatchCell[] | undefined;
  byKey: Map<string, BatchCell>;
  cellListeners: Map<string, Set<Listener>>;
  listListeners: Set<Listener>;
  timer: ReturnType<typeof setTimeout> | null;
  lastShown: number;
  streaming: boolean;
  calm: ReturnType<typeof setTimeout> | null;
  stop: () => void;
}

const feeds = new Map<string, Feed>();
const indexes = new WeakMap<readonly BatchCell[], Map<string, BatchCell>>();

function indexOf(list: readonly BatchCell[]): Map<string, BatchCell> {
  let index = indexes.get(list);
  if (!index) indexes.set(list, (index = new Map(list.map((c) => [cellKey(c), c]))));
  return index;
}

/** Shows the list; answers the keys whose cell changed. */
function show(feed: Feed, list: readonly BatchCell[] | undefined): Iterable<string> {
  const previous = feed.shown;
  feed.shown = list;
  if (previous && list && list.length >= previous.length) {
    const changed: [string, BatchCell][] = [];
    let positional = true;
    for (let i = 0; i < list.length && positional; i++) {
      const cell = list[i];
      const old = previous[i];
      if (cell === old) continue;
      const key = cellKey(cell);
      positional = old === undefined || cellKey(old) === key;
      changed.push([key, cell]);
    }
    if (positional) {
      for (const [key, cell] of changed) feed.byKey.set(key, cell);
      return changed.map(([key]) => key);
    }
  }
  // Anything else (a first list, a shorter one, entries moved): index it again.
  const all = new Set(feed.byKey.keys());
  feed.byKey = new Map(list ? indexOf(list) : []);
  for (const key of feed.byKey.keys()) all.add(key);
  return all;
}

function feedOf(batchId: string): Feed {
  const existing = feeds.get(batchId);
  if (existing) return existing;
  const list = useEvalStore.getState().cells[batchId];
  const feed: Feed = {
    shown: list,
    byKey: new Map(list ? indexOf(list) : []),
    cellListeners: new Map(),
    listListeners: new Set(),
    timer: null,
    lastShown: 0,
    streaming: false,
    calm: null,
    stop: () => {},
  };
  const tellLists = () => {
    for (const tell of feed.listListeners) tell();
  };
  const publish = () => {
    feed.timer = null;
    const latest = useEvalStore.getState().cells[batchId];
    if (latest === feed.shown) return;
    const now = Date.now();
    feed.streaming = now - feed.lastShown < STREAMING_GAP_MS;
    feed.lastShown = now;
    if (feed.calm !== null) clearTimeout(feed.calm);
    feed.calm = feed.streaming
      ? setTimeout(() => {
          feed.calm = null;
          feed.streaming = false;
          tellLists();
        }, CALM_MS)
      : null;
    for (const key of show(feed, latest)) for (const tell of feed.cellListeners.get(key) ?? []) tell();
    tellLists();
  };
  const unsubscribe = useEvalStore.subscribe((state) => {
    if (state.cells[batchId] === feed.shown || feed.timer !== null) return;
    feed.timer = setTimeout(publish, Math.max(0, feed.lastShown + PACE_MS - Date.now()));
  });
  feed.stop = () => {
    unsubscribe();
    if (feed.timer !== null) clearTimeout(feed.timer);
    if (feed.calm !== null) clearTimeout(feed.calm);
  };
  feeds.set(batchId, feed);
  return feed;
}

function release(batchId: string, feed: Feed) {
  if (feed.cellListeners.size > 0 || feed.listListeners.size > 0) return;
  feed.stop();
  if (feeds.get(batchId) === feed) feeds.delete(batchId);
}

function listenCell(batchId: string, key: string, listener: Listener): () => void {
  const feed = feedOf(batchId);
  let set = feed.cellListeners.get(key);
  if (!set) feed.cellListeners.set(key, (set = new Set()));
  set.add(listener);
  return () => {
    set.delete(listener);
    if (set.size === 0) feed.cellListeners.delete(key);
    release(batchId, feed);
  };
}

function listenList(batchId: string, listener: Listener): () => void {
  const feed = feedOf(batchId);
  feed.listListeners.add(listener);
  return () => {
    feed.listListeners.delete(listener);
    release(batchId, feed);
  };
}

// Before its feed exists (a view's first render) a batch's cells are read from the store itself.
function readCell(batchId: string, key: string): BatchCell | undefined {
  const feed = feeds.get(batchId);
  if (feed) return feed.byKey.get(key);
  const list = useEvalStore.getState().cells[batchId];
  return list ? indexOf(list).get(key) : undefined;
}

function readList(batchId: string): readonly BatchCell[] | undefined {
  const feed = feeds.get(batchId);
  return feed ? feed.shown : useEvalStore.getState().cells[batchId];
}

/** The batch's loaded cells as shown this frame; undefined until they are loaded. */
export function useBatchCells(batchId: string): readonly BatchCell[] | undefined {
  const listen = useCallback((listener: Listener) => listenList(batchId, listener), [batchId]);
  return useSyncExternalStore(listen, () => readList(batchId));
}

/** True while the batch's cells keep arriving faster than a few times a second. */
export function useBatchStreaming(batchId: string): boolean {
  const listen = useCallback((listener: Listener) => listenList(batchId, listener), [batchId]);
  return useSyncExternalStore(listen, () => feeds.get(batchId)?.streaming ?? false);
}

/** The cell of the reference as shown this frame, or undefined; renders only when it changes. */
export function useBatchCell(batchId: string, ref: CellRef): BatchCell | undefined {
  const key = cellKey(ref);
  const listen = useCallback((listener: Listener) => listenCell(batchId, key, listener), [batchId, key]);
  return useSyncExternalStore(listen, () => readCell(batchId, key));
}
