/**
 * Wraps an async step so every caller shares one pending or finished run; a run that fails is
 * forgotten, so the next call tries again.
 */
export function onceUntilFailure<T>(step: () => Promise<T>): () => Promise<T> {
  let held: Promise<T> | null = null;
  return () => {
    if (held) return held;
    const attempt = step();
    held = attempt;
    attempt.catch(() => {
      if (held === attempt) held = null;
    });
    return attempt;
  };
}
