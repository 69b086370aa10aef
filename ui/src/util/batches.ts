/**
 * The rows in order, cut into runs of at most `maxRows` rows and, unless one row alone is
 * larger, at most `maxSize` by `size`.
 */
export function batches<T>(
  rows: readonly T[],
  size: (row: T) => number,
  maxRows: number,
  maxSize: number,
): T[][] {
  const out: T[][] = [];
  let current: T[] = [];
  let currentSize = 0;
  for (const row of rows) {
    const rowSize = size(row);
    if (current.length > 0 && (current.length >= maxRows || currentSize + rowSize > maxSize)) {
      out.push(current);
      current = [];
      currentSize = 0;
    }
    current.push(row);
    currentSize += rowSize;
  }
  if (current.length > 0) out.push(current);
  return out;
}
