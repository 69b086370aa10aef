import { cleanup, render, screen } from '@testing-library/react';
import { Suspense, type ComponentType } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ErrorBoundary } from './ErrorBoundary';
import { lazyView } from './routeViews';

const Loaded = () => <p>the view</p>;

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function show(View: ComponentType, key: number) {
  return (
    <ErrorBoundary key={key}>
      <Suspense fallback={<p>loading</p>}>
        <View />
      </Suspense>
    </ErrorBoundary>
  );
}

describe('lazyView', () => {
  it('loads once, on the first showing, and then renders without suspending', async () => {
    const load = vi.fn(async () => Loaded);
    const View = lazyView(load);
    expect(load).not.toHaveBeenCalled();
    const { rerender } = render(show(View, 1));
    expect(screen.getByText('loading')).toBeTruthy();
    expect(await screen.findByText('the view')).toBeTruthy();
    rerender(show(View, 2));
    expect(screen.getByText('the view')).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('a failed load reaches the error boundary', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const View = lazyView(() => Promise.reject(new Error('chunk missing')));
    render(show(View, 1));
    expect((await screen.findByRole('alert')).textContent).toContain('chunk missing');
  });

  it('preload fetches ahead, so the first showing does not suspend', async () => {
    const View = lazyView(async () => Loaded);
    await View.preload();
    render(show(View, 1));
    expect(screen.getByText('the view')).toBeTruthy();
  });
});
