/**
 * Runs `worker` over the items, at most `concurrency` at a time, in list order; a slot is refilled
 * as soon as an item ends. Once `stopped` answers true no further item starts, and the pool
 * resolves after the ones in flight. A failing item doesn't stop the others.
 */
export async function runPool<T>(
  items: readonly T[],
  concurrency: number,
  worker: (item: T) => Promise<unknown>,
  stopped: () => boolean,
): Promise<void> {
  let position = 0;
  const slots = Math.max(1, Math.min(Math.floor(concurrency) || 1, items.length));
  const loop = async () => {
    while (position < items.length && !stopped()) {
      const item = items[position++];
      try {
        await worker(item);
      } catch {
        // the item's own outcome; the pool goes on
      }
    }
  };
  await Promise.all(Array.from({ length: slots }, loop));
}
