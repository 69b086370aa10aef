import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { askConfirm, notify } from './notify';
import { useToastStore } from './toastStore';

const state = () => useToastStore.getState();
const messages = () => state().toasts.map((t) => t.message);

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  state().answer(false);
  for (const t of state().toasts) state().dismiss(t.id);
  vi.useRealTimers();
});

describe('toasts', () => {
  it('ids count up from 1 in a fresh page', async () => {
    vi.resetModules();
    const fresh = await import('./notify');
    expect([fresh.notify.info('a'), fresh.notify.error('b'), fresh.notify.success('c')]).toEqual([
      1, 2, 3,
    ]);
    const store = (await import('./toastStore')).useToastStore.getState();
    for (const t of store.toasts) store.dismiss(t.id);
  });

  it('six info toasts keep the last five, each removed 4,000 ms after its own show', () => {
    for (let i = 1; i <= 6; i++) {
      notify.info(`m${i}`);
      vi.advanceTimersByTime(100);
    }
    expect(messages()).toEqual(['m2', 'm3', 'm4', 'm5', 'm6']);
    // m2 was shown at 100 ms; now is 600 ms.
    vi.advanceTimersByTime(3499);
    expect(messages()).toEqual(['m2', 'm3', 'm4', 'm5', 'm6']);
    vi.advanceTimersByTime(1);
    expect(messages()).toEqual(['m3', 'm4', 'm5', 'm6']);
    vi.advanceTimersByTime(400);
    expect(messages()).toEqual([]);
  });

  it.each([
    { kind: 'success', options: undefined, lifetime: 2500 },
    { kind: 'error', options: undefined, lifetime: 7000 },
    { kind: 'info', options: { duration: 10_000 }, lifetime: 10_000 },
    { kind: 'error', options: { duration: 50 }, lifetime: 50 },
  ] as const)('$kind with $options lives $lifetime ms', ({ kind, options, lifetime }) => {
    notify[kind]('x', options);
    vi.advanceTimersByTime(lifetime - 1);
    expect(state().toasts).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(state().toasts).toHaveLength(0);
  });

  it.each([0, -1])('duration %d keeps an error toast until it is dismissed', (duration) => {
    const id = notify.error('sticky', { duration });
    vi.advanceTimersByTime(24 * 3600 * 1000);
    expect(messages()).toEqual(['sticky']);
    state().dismiss(id);
    expect(messages()).toEqual([]);
  });

  it('dismissing a dropped or unknown id changes nothing', () => {
    const first = notify.info('first');
    for (let i = 0; i < 5; i++) notify.info(`n${i}`);
    const before = state().toasts;
    state().dismiss(first);
    state().dismiss(9999);
    expect(state().toasts).toBe(before);
  });

  it('an early dismiss stops the timer, which later removes nothing else', () => {
    const a = notify.info('a');
    state().dismiss(a);
    notify.info('b');
    vi.advanceTimersByTime(3999);
    expect(messages()).toEqual(['b']);
  });
});

describe('askConfirm', () => {
  it('a newer question answers the older one false at once and is the one shown', async () => {
    const first = askConfirm({ title: 'First?' });
    const second = askConfirm({ title: 'Second?' });
    await expect(first).resolves.toBe(false);
    expect(state().confirm?.request.title).toBe('Second?');
    state().answer(true);
    await expect(second).resolves.toBe(true);
    expect(state().confirm).toBeNull();
  });

  it('an answer without an open question does nothing', () => {
    expect(() => state().answer(true)).not.toThrow();
    expect(state().confirm).toBeNull();
  });
});
