import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { dispatchSoon, useWindowRequest } from './libraryEvents';

afterEach(() => vi.useRealTimers());

describe('requests from the frame to the library view', () => {
  it('go out on the window after a zero-delay timer', () => {
    vi.useFakeTimers();
    const heard = vi.fn();
    const view = renderHook(() => useWindowRequest('vespra:test-a', heard));
    dispatchSoon('vespra:test-a');
    expect(heard).not.toHaveBeenCalled();
    act(() => vi.runAllTimers());
    expect(heard).toHaveBeenCalledTimes(1);
    view.unmount();
  });

  it('wait for a view that mounts after the timer, and reach it once', () => {
    vi.useFakeTimers();
    dispatchSoon('vespra:test-b');
    act(() => vi.runAllTimers());
    const heard = vi.fn();
    const view = renderHook(() => useWindowRequest('vespra:test-b', heard));
    expect(heard).toHaveBeenCalledTimes(1);
    view.unmount();
    renderHook(() => useWindowRequest('vespra:test-b', heard)).unmount();
    expect(heard).toHaveBeenCalledTimes(1);
  });
});
