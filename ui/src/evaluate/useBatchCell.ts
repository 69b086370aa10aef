import { cellKey } from './batchGrid';
import type { BatchCell, CellRef } from './evalRecords';
import { useEvalStore } from './evalStore';

// Each loaded cell list, keyed once per list: every cell view looks its cell up here on every
// store change, so one arriving result costs a lookup per cell, not a scan.
const indexes = new WeakMap<readonly BatchCell[], Map<string, BatchCell>>();

export function cellsByKey(cells: readonly BatchCell[]): Map<string, BatchCell> {
  let index = indexes.get(cells);
  if (!index) {
    index = new Map(cells.map((c) => [cellKey(c), c]));
    indexes.set(cells, index);
  }
  return index;
}

/** The loaded cell of the reference, or undefined; re-renders only when that cell changes. */
export function useBatchCell(batchId: string, ref: CellRef): BatchCell | undefined {
  const key = cellKey(ref);
  return useEvalStore((s) => {
    const cells = s.cells[batchId];
    return cells ? cellsByKey(cells).get(key) : undefined;
  });
}
