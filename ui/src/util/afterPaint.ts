/** Runs `fn` once the next frame has been drawn; returns a function that cancels it. */
export function afterPaint(fn: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(fn, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    if (timer !== undefined) clearTimeout(timer);
  };
}

/**
 * Runs `fn` once the next frame has been drawn, or after `latestMs` if no frame comes first (a
 * hidden or minimised window draws none); returns a function that cancels it.
 */
export function afterPaintOrSoon(fn: () => void, latestMs: number): () => void {
  let done = false;
  const cancel = () => {
    done = true;
    cancelPaint();
    clearTimeout(timer);
  };
  const once = () => {
    if (done) return;
    cancel();
    fn();
  };
  const cancelPaint = afterPaint(once);
  const timer = setTimeout(once, latestMs);
  return cancel;
}

/**
 * Long work that shouldn't hold up the page: after the next frame, `step` runs with a budget of
 * milliseconds, and again after each later task while it returns false (not done). Returns a
 * function that stops it.
 */
export function inSlices(step: (budgetMs: number) => boolean, budgetMs = 8): () => void {
  let stopped = false;
  let cancel = afterPaint(function next() {
    if (stopped || step(budgetMs)) return;
    const timer = setTimeout(next, 0);
    cancel = () => clearTimeout(timer);
  });
  return () => {
    stopped = true;
    cancel();
  };
}
