import { describe, expect, it } from 'vitest';
import { runPool } from './runPool';

/** A worker whose calls stay pending until the test settles them. */
function handWorker() {
  const started: number[] = [];
  const settle = new Map<number, { resolve: () => void; reject: (e: unknown) => void }>();
  const worker = (item: number) =>
    new Promise<void>((resolve, reject) => {
      started.push(item);
      settle.set(item, { resolve, reject });
    });
  return { started, settle, worker };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('runPool', () => {
  it('starts at most the concurrency at once, in order, and refills a slot as soon as one ends', async () => {
    const { started, settle, worker } = handWorker();
    let done = false;
    const pool = runPool([1, 2, 3, 4, 5], 2, worker, () => false).then(() => (done = true));
    await tick();
    expect(started).toEqual([1, 2]);
    settle.get(2)!.resolve();
    await tick();
    expect(started).toEqual([1, 2, 3]);
    for (const item of [1, 3]) settle.get(item)!.resolve();
    await tick();
    expect(started).toEqual([1, 2, 3, 4, 5]);
    expect(done).toBe(false);
    for (const item of [4, 5]) settle.get(item)!.resolve();
    await pool;
  });

  it('concurrency 4 with 2 items starts 2; concurrency 0 starts 1; no items ends at once', async () => {
    const two = handWorker();
    void runPool([1, 2], 4, two.worker, () => false);
    await tick();
    expect(two.started).toEqual([1, 2]);

    const zero = handWorker();
    void runPool([1, 2, 3], 0, zero.worker, () => false);
    await tick();
    expect(zero.started).toEqual([1]);

    await runPool([], 4, () => Promise.reject(new Error('never called')), () => false);
  });

  it('a worker that fails does not stop the others', async () => {
    const { started, settle, worker } = handWorker();
    const pool = runPool([1, 2, 3], 1, worker, () => false);
    await tick();
    settle.get(1)!.reject(new Error('boom'));
    await tick();
    settle.get(2)!.resolve();
    await tick();
    settle.get(3)!.resolve();
    await pool;
    expect(started).toEqual([1, 2, 3]);
  });

  it('after a stop with three in flight no fourth starts, and the pool ends once the three end', async () => {
    const { started, settle, worker } = handWorker();
    let stopped = false;
    let done = false;
    const pool = runPool([1, 2, 3, 4, 5], 3, worker, () => stopped).then(() => (done = true));
    await tick();
    stopped = true;
    settle.get(1)!.resolve();
    settle.get(2)!.resolve();
    await tick();
    expect(done).toBe(false);
    settle.get(3)!.resolve();
    await pool;
    expect(started).toEqual([1, 2, 3]);
  });
});
