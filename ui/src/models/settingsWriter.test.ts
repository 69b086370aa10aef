import { describe, expect, it } from 'vitest';
import { createSettingsWriter } from './settingsWriter';

// A store whose writes finish only when the test lets them, in any order it likes.
function heldStore() {
  const calls: Array<{ key: string; value: string; finish: (error?: unknown) => void }> = [];
  const store = (key: string, value: string) =>
    new Promise<void>((resolve, reject) => {
      calls.push({ key, value, finish: (error) => (error ? reject(error) : resolve()) });
    });
  return { calls, store };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('createSettingsWriter', () => {
  it('writes one key in order and skips the values overtaken while waiting', async () => {
    const { calls, store } = heldStore();
    const writer = createSettingsWriter(store, () => {});
    for (const v of ['1', '2', '3', '4']) writer.write('k', v);
    writer.write('other', 'x');
    expect(calls.map((c) => `${c.key}=${c.value}`)).toEqual(['k=1', 'other=x']);
    calls[1].finish();
    calls[0].finish();
    await tick();
    expect(calls.map((c) => `${c.key}=${c.value}`)).toEqual(['k=1', 'other=x', 'k=4']);
    writer.write('k', '5');
    calls[2].finish();
    await tick();
    expect(calls.map((c) => c.value)).toEqual(['1', 'x', '4', '5']);
    calls[3].finish();
    await writer.settled();
  });

  it('reports a failed write and goes on with the next value', async () => {
    const { calls, store } = heldStore();
    const errors: unknown[] = [];
    const writer = createSettingsWriter(store, (e) => errors.push(e));
    writer.write('k', 'a');
    writer.write('k', 'b');
    calls[0].finish('disk full');
    await tick();
    expect(errors).toEqual(['disk full']);
    expect(calls.map((c) => c.value)).toEqual(['a', 'b']);
    calls[1].finish();
    await writer.settled();
    writer.write('k', 'c');
    expect(calls.map((c) => c.value)).toEqual(['a', 'b', 'c']);
    calls[2].finish();
    await writer.settled();
  });
});
