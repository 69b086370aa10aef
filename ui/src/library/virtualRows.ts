/** The first row that ends below `y`. */
function rowAt(offsets: readonly number[], y: number): number {
  let lo = 0;
  let hi = offsets.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1] <= y) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The rows [start, end) that cross the view, with `extra` pixels above and below it. */
export function visibleRows(
  offsets: readonly number[],
  scrollTop: number,
  viewHeight: number,
  extra: number,
): { start: number; end: number } {
  const count = offsets.length - 1;
  if (count <= 0) return { start: 0, end: 0 };
  const start = rowAt(offsets, Math.max(0, scrollTop - extra));
  const end = Math.min(count, rowAt(offsets, scrollTop + viewHeight + extra) + 1);
  return { start, end };
}

/** The scroll position that shows [top, bottom) whole, moving as little as needed. */
export function scrollToShow(top: number, bottom: number, scrollTop: number, viewHeight: number): number {
  if (top < scrollTop) return top;
  if (bottom > scrollTop + viewHeight) return Math.max(0, bottom - viewHeight);
  return scrollTop;
}
