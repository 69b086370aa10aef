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
