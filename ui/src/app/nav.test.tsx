import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetTransport, setTransport } from '../ipc';
import { useLibraryStore } from '../library/libraryStore';
import { fakeTransport } from '../test/fakeTransport';
import { useToastStore } from '../toast';
import { probe, renderApp, resetFrame } from '../test/frameTestKit';
import { evaluateLink, runnerLink } from './nav';
import { dirtyTitle, registerDirtyCheck } from './unsavedChanges';

const unregister: Array<() => void> = [];
function dirty(title: string | null | (() => string | null)) {
  const stop = registerDirtyCheck(typeof title === 'function' ? title : () => title);
  unregister.push(stop);
  return stop;
}

beforeEach(() => setTransport(fakeTransport().transport));
afterEach(() => {
  for (const stop of unregister.splice(0)) stop();
  resetFrame();
  resetTransport();
});

const question = () => useToastStore.getState().confirm?.request ?? null;

function go(path: string): Promise<boolean> {
  let result!: Promise<boolean>;
  act(() => {
    result = probe.nav!.go(path);
  });
  return result;
}

async function settle<T>(pending: Promise<T>): Promise<T> {
  let value!: T;
  await act(async () => {
    value = await pending;
  });
  return value;
}

describe('go', () => {
  it('to the page already shown resolves true and asks nothing, even with unsaved edits', async () => {
    const { historyLength } = renderApp('/library?x=1');
    dirty('Draft');
    await expect(settle(go('/library?x=1'))).resolves.toBe(true);
    expect(question()).toBeNull();
    expect(window.history.length).toBe(historyLength);
  });

  it('leaving the library with unsaved edits asks; Cancel keeps the page, Discard goes', async () => {
    const { container } = renderApp('/library');
    dirty('My prompt');

    const kept = go('/runner');
    expect(question()).toEqual({
      title: 'Discard unsaved changes?',
      message: '"My prompt" has changes that aren\'t saved.',
      confirmLabel: 'Discard',
      danger: true,
    });
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await expect(settle(kept)).resolves.toBe(false);
    expect(window.location.pathname).toBe('/library');
    expect(container.querySelector('[data-view]')?.getAttribute('data-view')).toBe('library');

    const left = go('/runner?prompt=p1');
    fireEvent.click(screen.getByRole('button', { name: 'Discard' }));
    await expect(settle(left)).resolves.toBe(true);
    expect(window.location.pathname + window.location.search).toBe('/runner?prompt=p1');
  });

  it('leaving any other page never asks', async () => {
    renderApp('/runner');
    dirty('My prompt');
    await expect(settle(go('/history'))).resolves.toBe(true);
    expect(question()).toBeNull();
    expect(window.location.pathname).toBe('/history');
  });

  it('a newer question answers the older navigation with false', async () => {
    renderApp('/library');
    dirty('Draft');
    const first = go('/runner');
    const second = go('/history');
    await expect(settle(first)).resolves.toBe(false);
    fireEvent.click(screen.getByRole('button', { name: 'Discard' }));
    await expect(settle(second)).resolves.toBe(true);
    expect(window.location.pathname).toBe('/history');
  });
});

describe('openPrompt', () => {
  it('reopening the selected prompt never asks; another prompt asks first', async () => {
    useLibraryStore.setState({ selectedId: 'a' });
    renderApp('/runner');
    dirty('A');

    let opened!: Promise<boolean>;
    act(() => {
      opened = probe.nav!.openPrompt('a');
    });
    await expect(settle(opened)).resolves.toBe(true);
    expect(question()).toBeNull();
    expect(window.location.pathname).toBe('/library');

    act(() => {
      opened = probe.nav!.openPrompt('b');
    });
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await expect(settle(opened)).resolves.toBe(false);
    expect(useLibraryStore.getState().selectedId).toBe('a');

    act(() => {
      opened = probe.nav!.openPrompt('b');
    });
    fireEvent.click(screen.getByRole('button', { name: 'Discard' }));
    await expect(settle(opened)).resolves.toBe(true);
    expect(useLibraryStore.getState().selectedId).toBe('b');
    expect(window.location.pathname).toBe('/library');
  });

  it('from another page selects the prompt and shows the library', async () => {
    const { historyLength } = renderApp('/history');
    let opened!: Promise<boolean>;
    act(() => {
      opened = probe.nav!.openPrompt('c');
    });
    await expect(settle(opened)).resolves.toBe(true);
    expect(useLibraryStore.getState().selectedId).toBe('c');
    expect(window.location.pathname).toBe('/library');
    expect(window.history.length).toBe(historyLength + 1);
  });
});

describe('the dirty-check slot', () => {
  it.each([
    ['an empty title', () => '', '"Untitled" has changes that aren\'t saved.'],
    ['a failing check', () => {
      throw new Error('editor gone');
    }, '"Untitled" has changes that aren\'t saved.'],
  ])('%s asks about "Untitled"', async (_, check, message) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    renderApp('/library');
    dirty(check);
    const kept = go('/runner');
    expect(question()?.message).toBe(message);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await expect(settle(kept)).resolves.toBe(false);
  });

  it('an older editor unregistering late leaves the newer one in place', () => {
    const stopOld = dirty('Old');
    dirty('New');
    stopOld();
    expect(dirtyTitle()).toBe('New');
  });

  it('answers null when empty or when the check answers nothing', () => {
    expect(dirtyTitle()).toBeNull();
    dirty(() => undefined as unknown as null);
    expect(dirtyTitle()).toBeNull();
  });
});

it.each([
  [runnerLink, 'a b/?&=#é', '/runner?prompt=a%20b%2F%3F%26%3D%23%C3%A9'],
  [evaluateLink, 'p-1', '/evaluate?prompt=p-1'],
])('%o builds a link with the encoded prompt id', (link, id, expected) => {
  expect(link(id)).toBe(expected);
});
