import { useCallback, useEffect, useLayoutEffect, useState, type RefObject } from 'react';
import { visibleRows } from './virtualRows';

// Until the scroller is measured (and where nothing is laid out, as in tests).
const FALLBACK_VIEW_HEIGHT = 800;
// Rows drawn beyond the visible part, so fast scrolling and Tab don't run out of rows.
const OVERDRAW_PX = 400;

/**
 * The rows near the view of a block inside a scroller, for a list too long to draw whole:
 * [start, end) of the rows whose tops are `offsets`, measured from the top of the block.
 */
export function useVirtualRows(
  scroller: RefObject<HTMLElement | null>,
  block: RefObject<HTMLElement | null>,
  offsets: readonly number[],
): { start: number; end: number } {
  const [view, setView] = useState({ top: 0, height: 0 });

  const measure = useCallback(() => {
    const element = scroller.current;
    if (!element) return;
    // Where the view's top falls within the block.
    const top = block.current
      ? element.getBoundingClientRect().top - block.current.getBoundingClientRect().top
      : element.scrollTop;
    const height = element.clientHeight;
    setView((v) => (v.top === top && v.height === height ? v : { top, height }));
  }, [scroller, block]);

  // A new list may move or resize the block; measure once it is laid out.
  useLayoutEffect(measure, [measure, offsets]);

  useEffect(() => {
    const element = scroller.current;
    if (!element) return;
    element.addEventListener('scroll', measure, { passive: true });
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(element);
    return () => {
      element.removeEventListener('scroll', measure);
      observer?.disconnect();
    };
  }, [scroller, measure]);

  return visibleRows(offsets, view.top, view.height || FALLBACK_VIEW_HEIGHT, OVERDRAW_PX);
}
