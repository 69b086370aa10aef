import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { App } from './App';
import { ROUTES } from './routes';

afterEach(cleanup);

function renderAt(path: string) {
  window.history.replaceState(null, '', path);
  const before = window.history.length;
  const { container } = render(<App />);
  return { container, before };
}

describe('App routes', () => {
  it.each(['/', '/nowhere', '/library/extra/depth'])(
    '%s is replaced by /library without a new history entry',
    (path) => {
      const { container, before } = renderAt(path);
      expect(window.location.pathname).toBe('/library');
      expect(window.history.length).toBe(before);
      expect(container.querySelector('[data-view]')?.getAttribute('data-view')).toBe('library');
    },
  );

  it.each(Object.entries(ROUTES))('%s stays at %s', (key, path) => {
    const { container, before } = renderAt(`${path}?prompt=p1`);
    expect(window.location.pathname).toBe(path);
    expect(window.location.search).toBe('?prompt=p1');
    expect(window.history.length).toBe(before);
    expect(container.querySelector('[data-view]')?.getAttribute('data-view')).toBe(key);
  });
});
