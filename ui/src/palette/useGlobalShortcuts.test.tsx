import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { registerDirtyCheck } from '../app/unsavedChanges';
import { samplePrompt } from '../db/testRows';
import { resetTransport, setTransport } from '../ipc';
import { NEW_FOLDER_EVENT } from '../library/libraryEvents';
import { useLibraryStore } from '../library/libraryStore';
import { fakeTransport } from '../test/fakeTransport';
import { renderApp, resetFrame } from '../test/frameTestKit';
import { askConfirm, useToastStore } from '../toast';
import { usePaletteStore } from './paletteStore';

// The window-wide keys, pressed in the whole frame; `create` of the library stands in for the
// database.

const { create } = useLibraryStore.getState();
const created = vi.fn();
const unregister: Array<() => void> = [];

beforeEach(() => {
  setTransport(fakeTransport().transport);
  created.mockReset();
  created.mockResolvedValue(samplePrompt('new'));
  useLibraryStore.setState({ create: created });
});
afterEach(() => {
  for (const stop of unregister.splice(0)) stop();
  resetFrame();
  resetTransport();
  useLibraryStore.setState({ create });
  vi.useRealTimers();
});

const state = () => usePaletteStore.getState();
const path = () => window.location.pathname;

/** Presses a key on `target` (the page by default); resolves to whether its default survived. */
async function key(init: KeyboardEventInit, target: Element = document.body): Promise<boolean> {
  let kept = true;
  await act(async () => {
    kept = fireEvent.keyDown(target, init);
  });
  return kept;
}

const ctrl = (k: string, more: KeyboardEventInit = {}) => ({ key: k, ctrlKey: true, ...more });

function textField(): HTMLInputElement {
  const field = document.createElement('input');
  document.body.appendChild(field);
  return field;
}

describe('window-wide shortcuts', () => {
  it('Ctrl+K toggles the palette; Ctrl+/ and a bare "?" flip the cheat sheet and close the palette', async () => {
    renderApp('/runner');
    expect(await key(ctrl('k'))).toBe(false);
    expect(state().open).toBe(true);
    expect(await key(ctrl('K'))).toBe(false);
    expect(state().open).toBe(false);

    await key(ctrl('k'));
    expect(await key({ key: '?', shiftKey: true })).toBe(false);
    expect([state().open, state().cheatSheet]).toEqual([false, true]);
    expect(await key(ctrl('/'))).toBe(false);
    expect(state().cheatSheet).toBe(false);
    // Ctrl+K over the cheat sheet swaps the two.
    await key({ key: '?' });
    await key(ctrl('k'));
    expect([state().open, state().cheatSheet]).toEqual([true, false]);
  });

  it('in a text field, Ctrl+2 and Ctrl+/ act but a bare "?" is typed', async () => {
    renderApp('/library');
    const field = textField();
    expect(await key({ key: '?' }, field)).toBe(true);
    expect(state().cheatSheet).toBe(false);
    expect(await key(ctrl('/'), field)).toBe(false);
    expect(state().cheatSheet).toBe(true);
    await key(ctrl('/'), field);
    expect(await key(ctrl('2'), field)).toBe(false);
    expect(path()).toBe('/runner');
    field.remove();
  });

  it.each<[string, KeyboardEventInit, string]>([
    ['Ctrl+1', ctrl('1'), '/library'],
    ['Ctrl+3', ctrl('3'), '/evaluate'],
    ['Meta+4 (Super)', { key: '4', metaKey: true }, '/history'],
    ['Ctrl+5', ctrl('5'), '/settings'],
    ['Ctrl+6: no page', ctrl('6'), '/runner'],
    ['Ctrl+Shift+4', ctrl('4', { shiftKey: true }), '/runner'],
    ['Ctrl+Alt+4', ctrl('4', { altKey: true }), '/runner'],
    ['a bare 4', { key: '4' }, '/runner'],
  ])('%s', async (_name, init, expected) => {
    renderApp('/runner');
    await key(init);
    expect(path()).toBe(expected);
  });

  it('does nothing while a question is open, not even Ctrl+K or Ctrl+1', async () => {
    renderApp('/runner');
    let answer!: Promise<boolean>;
    act(() => {
      answer = askConfirm({ title: 'Sure?' });
    });
    expect(await key(ctrl('k'))).toBe(true);
    expect(await key(ctrl('1'))).toBe(true);
    expect(await key({ key: '?' })).toBe(true);
    expect([state().open, state().cheatSheet, path()]).toEqual([false, false, '/runner']);
    act(() => useToastStore.getState().answer(false));
    await expect(answer).resolves.toBe(false);
  });

  it('leaves the page keys alone while the palette is open', async () => {
    renderApp('/runner');
    await key(ctrl('k'));
    expect(await key(ctrl('1'))).toBe(true);
    await key(ctrl('n'));
    expect([path(), created.mock.calls.length]).toEqual(['/runner', 0]);
  });

  it('Ctrl+Shift+N goes to the library and asks it for a new folder once it has mounted', async () => {
    renderApp('/runner');
    const heard = vi.fn();
    window.addEventListener(NEW_FOLDER_EVENT, heard);
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    try {
      expect(await key(ctrl('N', { shiftKey: true }))).toBe(false);
      expect(path()).toBe('/library');
      expect(heard).not.toHaveBeenCalled();
      act(() => vi.runAllTimers());
      expect(heard).toHaveBeenCalledTimes(1);
      expect(created).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener(NEW_FOLDER_EVENT, heard);
    }
  });

  it('Ctrl+N from the Runner goes to the library and creates a prompt there', async () => {
    renderApp('/runner');
    expect(await key(ctrl('n'))).toBe(false);
    expect(path()).toBe('/library');
    expect(created).toHaveBeenCalledTimes(1);
  });

  it('Ctrl+N with unsaved edits asks first; Cancel creates nothing, Discard creates', async () => {
    renderApp('/library');
    unregister.push(registerDirtyCheck(() => 'Draft'));
    await key(ctrl('n'));
    expect(useToastStore.getState().confirm?.request.title).toBe('Discard unsaved changes?');
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    });
    expect(created).not.toHaveBeenCalled();

    await key(ctrl('n'));
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Discard' }));
    });
    expect(created).toHaveBeenCalledTimes(1);
  });

  it('a failed Ctrl+N shows "Could not create a prompt: " and the reason', async () => {
    created.mockRejectedValue(new Error('The library is read-only.'));
    renderApp('/library');
    await key(ctrl('n'));
    expect(useToastStore.getState().toasts.map((t) => [t.kind, t.message])).toEqual([
      ['error', 'Could not create a prompt: The library is read-only.'],
    ]);
  });
});

describe('the cheat sheet', () => {
  it('lists the shortcuts by group, focuses its close button and closes by Escape inside it', async () => {
    renderApp('/runner');
    const before = screen.getByRole('button', { name: /Search/ });
    before.focus();
    await key({ key: '?' }, before);
    const sheet = screen.getByRole('dialog', { name: 'Keyboard shortcuts' });
    expect(sheet.closest('.overlay')).not.toBeNull();
    const close = within(sheet).getByRole('button', { name: 'Close' });
    expect(close.getAttribute('title')).toBe('Close');
    expect(document.activeElement).toBe(close);
    const groups = within(sheet)
      .getAllByRole('heading', { level: 3 })
      .map((h) => [h.textContent, [...h.parentElement!.querySelectorAll('tr')].map((tr) => tr.textContent)]);
    expect(groups).toEqual([
      [
        'Anywhere',
        [
          'Ctrl+KCommand palette: find a prompt or run a command',
          'Ctrl+NNew prompt',
          'Ctrl+1 … Ctrl+5Library, Runner, Evaluate, History, Settings',
          '? or Ctrl+/This cheat sheet',
        ],
      ],
      [
        'Library',
        [
          'Ctrl+SSave the prompt (the previous text becomes a version)',
          'Ctrl+EnterRun the prompt in the Runner',
          'Ctrl+Shift+NNew folder',
          '/Focus the search box',
          'J / ↓, K / ↑Next / previous prompt in the list',
          'FStar or unstar the open prompt',
        ],
      ],
      ['Runner', ['Ctrl+EnterRun', 'EscStop a running run']],
      ['Evaluate', ['Ctrl+EnterRun the batch (on the new batch form)']],
    ]);

    await key({ key: 'Escape' }, close);
    expect(screen.queryByRole('dialog', { name: 'Keyboard shortcuts' })).toBeNull();
    expect(document.activeElement).toBe(before);
  });

  it('closes by its button and by a press on the backdrop', async () => {
    renderApp('/runner');
    await key({ key: '?' });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    });
    expect(state().cheatSheet).toBe(false);
    await key({ key: '?' });
    const sheet = screen.getByRole('dialog', { name: 'Keyboard shortcuts' });
    await act(async () => {
      fireEvent.mouseDown(sheet);
    });
    expect(state().cheatSheet).toBe(true);
    await act(async () => {
      fireEvent.mouseDown(sheet.parentElement!);
    });
    expect(state().cheatSheet).toBe(false);
  });
});
