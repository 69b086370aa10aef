import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { registerDirtyCheck } from '../app/unsavedChanges';
import { samplePrompt } from '../db/testRows';
import { resetTransport, setTransport } from '../ipc';
import { useLibraryStore } from '../library/libraryStore';
import { fakeTransport } from '../test/fakeTransport';
import { renderApp, resetFrame } from '../test/frameTestKit';
import { useToastStore } from '../toast';
import { usePaletteStore } from './paletteStore';

// The palette in the whole frame, with probe views in place of the pages; the library's rows are
// set in the store, so nothing here needs the native side.

const at = (hour: number) => `2026-03-01T${String(hour).padStart(2, '0')}:00:00.000Z`;
const PROMPTS = [
  samplePrompt('p-summary', { title: 'Summarize an article', last_used_at: at(9) }),
  samplePrompt('p-extract', { title: 'Extract fields as JSON', last_used_at: at(8), is_favorite: true }),
  samplePrompt('p-untitled', { title: '', description: 'A prompt without a title', last_used_at: at(7) }),
];

const unregister: Array<() => void> = [];
const { create } = useLibraryStore.getState();

beforeEach(() => {
  setTransport(fakeTransport().transport);
  useLibraryStore.setState({ prompts: PROMPTS, folders: [] });
});
afterEach(() => {
  for (const stop of unregister.splice(0)) stop();
  resetFrame();
  resetTransport();
  useLibraryStore.setState({ create });
});

const palette = () => screen.queryByRole('dialog', { name: 'Command palette' });
const input = () => within(palette()!).getByRole('combobox');
const options = () => within(palette()!).queryAllByRole('option');
const selected = () => options().find((o) => o.getAttribute('aria-selected') === 'true')?.textContent;

async function openPalette() {
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name: /Search/ }));
  });
  return palette()!;
}

async function type(text: string) {
  await act(async () => {
    fireEvent.change(input(), { target: { value: text } });
  });
}

async function press(key: string, init: KeyboardEventInit = {}) {
  await act(async () => {
    fireEvent.keyDown(input(), { key, ...init });
  });
}

describe('the command palette', () => {
  it('opens from the Search button with an empty query, the first item selected and the focus in the box', async () => {
    renderApp('/runner');
    const dialog = await openPalette();
    expect(dialog.closest('.overlay')).not.toBeNull();
    expect(input().getAttribute('placeholder')).toBe('Find a prompt or a command…');
    expect(input().getAttribute('spellcheck')).toBe('false');
    expect(document.activeElement).toBe(input());
    expect(options()).toHaveLength(12 + 3);
    expect(selected()).toBe('›New promptCtrl+N');
    expect(dialog.textContent).toContain(
      '↑↓ choose · Enter opens or runs · Shift+Enter runs a prompt in the Runner · Esc closes',
    );
    // Prompt rows: the star or diamond, the title or "Untitled", the sub-line.
    expect(options().slice(12).map((o) => o.textContent)).toEqual([
      '◇Summarize an articleContent p-summary',
      '★Extract fields as JSONContent p-extract',
      '◇UntitledA prompt without a title',
    ]);
  });

  it('moves with the arrows and pages, stopping at the ends, and back to the first when the query changes', async () => {
    renderApp('/runner');
    await openPalette();
    await press('ArrowUp');
    expect(selected()).toBe('›New promptCtrl+N');
    await press('PageDown');
    expect(selected()).toBe('›Open run historyCtrl+4');
    await press('ArrowDown');
    expect(selected()).toBe('›Import or export prompts');
    await press('PageDown');
    await press('PageDown');
    expect(selected()).toContain('Untitled');
    await press('PageUp');
    expect(selected()).toBe('›Open the RunnerCtrl+2');
    await type('s');
    expect(selected()).toBe('›Show all prompts');
    // The mouse selects too.
    await act(async () => {
      fireEvent.mouseMove(options()[2]);
    });
    expect(selected()).toBe(options()[2].textContent);
  });

  it('shows "Nothing matches" with the raw query, and Enter then does nothing', async () => {
    renderApp('/runner');
    await openPalette();
    await type(' Zqx ');
    expect(options()).toHaveLength(0);
    expect(palette()!.textContent).toContain('Nothing matches “ Zqx ”.');
    await press('Enter');
    expect(palette()).not.toBeNull();
    expect(window.location.pathname).toBe('/runner');
  });

  it('Enter on a command closes the palette and runs it', async () => {
    renderApp('/library');
    await openPalette();
    await type('history');
    await press('Enter');
    expect(palette()).toBeNull();
    expect(window.location.pathname).toBe('/history');
  });

  it('Enter on a prompt opens it in the library; Shift+Enter and Ctrl+click go to the Runner with it', async () => {
    renderApp('/history');
    await openPalette();
    await type('extract');
    expect(selected()).toContain('Extract fields as JSON');
    await press('Enter');
    expect(window.location.pathname).toBe('/library');
    expect(useLibraryStore.getState().selectedId).toBe('p-extract');

    await openPalette();
    await type('summarize');
    await press('Enter', { shiftKey: true });
    expect(window.location.pathname + window.location.search).toBe('/runner?prompt=p-summary');

    await openPalette();
    await type('untitled prompt without');
    await act(async () => {
      fireEvent.click(options()[0], { ctrlKey: true });
    });
    expect(window.location.pathname + window.location.search).toBe('/runner?prompt=p-untitled');
  });

  it('opening another prompt with unsaved edits asks first; Cancel keeps the selection', async () => {
    renderApp('/library');
    useLibraryStore.setState({ selectedId: 'p-summary' });
    unregister.push(registerDirtyCheck(() => 'Summarize an article'));
    await openPalette();
    await type('extract');
    await press('Enter');
    expect(useToastStore.getState().confirm?.request.title).toBe('Discard unsaved changes?');
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    });
    expect(useLibraryStore.getState().selectedId).toBe('p-summary');
  });

  it('closes on Escape and on a press on the backdrop, giving the focus back', async () => {
    renderApp('/runner');
    const search = screen.getByRole('button', { name: /Search/ });
    search.focus();
    await openPalette();
    await press('Escape');
    expect(palette()).toBeNull();
    expect(document.activeElement).toBe(search);

    const dialog = await openPalette();
    await act(async () => {
      fireEvent.mouseDown(dialog); // inside: stays
    });
    expect(palette()).not.toBeNull();
    await act(async () => {
      fireEvent.mouseDown(dialog.parentElement!);
    });
    expect(palette()).toBeNull();
  });

  it('is built afresh at every opening', async () => {
    renderApp('/runner');
    await openPalette();
    await type('runner');
    await press('Escape');
    await openPalette();
    expect(input()).toHaveProperty('value', '');
    expect(usePaletteStore.getState().session).toBeGreaterThanOrEqual(2);
  });

  it('renders library texts as text, never as markup', async () => {
    useLibraryStore.setState({
      prompts: [samplePrompt('x', { title: '<img src=x onerror="alert(1)">', description: '<b>bold</b>' })],
    });
    renderApp('/runner');
    await openPalette();
    await type('img');
    expect(palette()!.querySelector('img, b')).toBeNull();
    expect(options()[0].textContent).toBe('◇<img src=x onerror="alert(1)"><b>bold</b>');
  });

  it('shows a failing action as an error toast with its text alone', async () => {
    useLibraryStore.setState({ create: () => Promise.reject(new Error('disk full')) });
    renderApp('/library');
    await openPalette();
    await type('new prompt');
    await press('Enter');
    expect(useToastStore.getState().toasts.map((t) => [t.kind, t.message])).toEqual([['error', 'disk full']]);
  });
});
