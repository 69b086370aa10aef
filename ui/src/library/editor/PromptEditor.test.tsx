import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { dirtyTitle } from '../../app/unsavedChanges';
import {
  insertFolder,
  insertPrompt,
  nowIso,
  openLibraryDb,
  selectPrompts,
  type FolderRow,
  type PromptRow,
  type SqlValue,
} from '../../db';
import { samplePrompt } from '../../db/testRows';
import { setTransport, type IpcMessage } from '../../ipc';
import { hostExecutable, setupHost, type TestHost } from '../../test/host';
import { probeViews, renderApp, resetFrame, shownView } from '../../test/frameTestKit';
import { useToastStore } from '../../toast';
import { useLibraryStore } from '../libraryStore';
import { SAVED_FLASH_MS, PromptEditor } from './PromptEditor';
import type { ImproveResult } from './improve';

// The editor on the library route of the whole frame, against the real library of the test host.

const store = () => useLibraryStore.getState();
let counter = 0;
const uid = (label: string) => `${label}-${++counter}-${Math.random().toString(36).slice(2, 8)}`;

async function sql<T = Record<string, unknown>>(query: string, values: SqlValue[] = []) {
  return (await openLibraryDb()).select<T>(query, values);
}
async function exec(query: string, values: SqlValue[] = []) {
  await (await openLibraryDb()).execute(query, values);
}
const dbPrompt = async (id: string) => (await selectPrompts()).find((p) => p.id === id);
const versionTexts = async (id: string) =>
  (
    await sql<{ content: string }>(
      'SELECT content FROM prompt_versions WHERE prompt_id=? ORDER BY created_at, rowid',
      [id],
    )
  ).map((v) => v.content);

async function givenPrompt(patch: Partial<PromptRow> = {}): Promise<PromptRow> {
  const row = samplePrompt(uid('p'), { updated_at: nowIso(), ...patch });
  await insertPrompt(row);
  await store().reload();
  act(() => store().select(row.id));
  return row;
}

async function givenFolder(name: string, parent_id: string | null = null): Promise<FolderRow> {
  const row = { id: uid('f'), name, parent_id, created_at: nowIso() };
  await insertFolder(row);
  return row;
}

function renderEditor() {
  return renderApp('/library', { views: probeViews({ library: PromptEditor }) });
}

const textarea = () => screen.getByPlaceholderText(/^Write your prompt here/) as HTMLTextAreaElement;
const titleInput = () => screen.getByPlaceholderText('Prompt title') as HTMLInputElement;
const saveButton = () => document.querySelector('.editor-save-btn') as HTMLButtonElement;
const button = (name: string) => screen.getByRole('button', { name });
const toastTexts = () => useToastStore.getState().toasts.map((t) => `${t.kind}: ${t.message}`);
const type = (element: HTMLElement, value: string) => fireEvent.change(element, { target: { value } });
const question = () => useToastStore.getState().confirm?.request;
const here = () => window.location.pathname + window.location.search;

type Answer = { ok: true; value: unknown } | { ok: false; error: unknown };
type Route = (message: IpcMessage) => Answer | undefined | Promise<Answer | undefined>;

// Answers the calls `route` takes and hands every other one to the host.
function routeCalls(host: TestHost, route: Route) {
  setTransport(async (message) => JSON.stringify((await route(message)) ?? (await host.call(message))));
}
const plainHost = (host: TestHost) => routeCalls(host, () => undefined);
const argsOf = (m: IpcMessage) => ('args' in m ? (m.args as Record<string, unknown>) : {});
const queryOf = (m: IpcMessage) => String(argsOf(m).query ?? '');

function held<T>() {
  let release!: (value: T) => void;
  const promise = new Promise<T>((r) => (release = r));
  return { promise, release };
}

describe.skipIf(!hostExecutable())('the prompt editor against the real library', () => {
  const host = setupHost();

  beforeAll(() => store().load());
  beforeEach(() => {
    plainHost(host());
  });
  afterEach(() => {
    vi.useRealTimers();
    plainHost(host());
    resetFrame();
  });

  it('shows the empty state without a selection and registers its dirty check while shown', async () => {
    act(() => store().select(null));
    renderEditor();
    expect(document.querySelector('.editor-empty')?.textContent).toBe(
      'Select a prompt or press Ctrl+N to create one. Ctrl+K finds anything.',
    );
    expect(dirtyTitle()).toBeNull();

    const p = await givenPrompt({ title: 'Kept title' });
    expect(titleInput().value).toBe('Kept title');
    expect(saveButton().textContent).toBe('Save');
    type(titleInput(), 'Edited title');
    expect(saveButton().textContent).toBe('Save •');
    expect(dirtyTitle()).toBe('Edited title');
    type(titleInput(), p.title);
    expect(dirtyTitle()).toBeNull();
  });

  it('a title-only save stores no version; a content save stores one holding the old text', async () => {
    const p = await givenPrompt({ content: 'First text' });
    renderEditor();

    type(titleInput(), 'Renamed');
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const stored = new Promise<void>((resolve) => {
      const stop = useLibraryStore.subscribe((s, prev) => {
        if (s.prompts !== prev.prompts) (stop(), resolve());
      });
    });
    fireEvent.click(saveButton());
    await act(() => stored);
    expect(saveButton().textContent).toBe('✓ Saved');
    expect((await dbPrompt(p.id))?.title).toBe('Renamed');
    expect(await versionTexts(p.id)).toEqual([]);
    act(() => vi.advanceTimersByTime(SAVED_FLASH_MS - 1));
    expect(saveButton().textContent).toBe('✓ Saved');
    act(() => vi.advanceTimersByTime(1));
    expect(saveButton().textContent).toBe('Save');
    vi.useRealTimers();

    type(textarea(), 'Second text');
    expect(fireEvent.keyDown(textarea(), { key: 's', ctrlKey: true })).toBe(false);
    await waitFor(() => expect(saveButton().textContent).toBe('✓ Saved'));
    expect((await dbPrompt(p.id))?.content).toBe('Second text');
    expect(await versionTexts(p.id)).toEqual(['First text']);
    expect(dirtyTitle()).toBeNull();
  });

  it('a failed save says so and keeps the edits', async () => {
    const p = await givenPrompt({ content: 'Before' });
    renderEditor();
    await exec('DELETE FROM prompts WHERE id=?', [p.id]); // gone underneath: the version has no prompt
    type(textarea(), 'Unsaved edit');
    fireEvent.click(saveButton());
    await waitFor(() => expect(toastTexts()).toEqual([expect.stringMatching(/^error: Could not save: .*FOREIGN KEY/)]));
    expect(textarea().value).toBe('Unsaved edit');
    expect(saveButton().textContent).toBe('Save •');
  });

  describe('Run and Batch', () => {
    it('Ctrl+Enter with unsaved edits saves first, then opens the Runner for the prompt', async () => {
      const p = await givenPrompt({ id: `run me/${uid('p')}`, content: 'Old' });
      const { container } = renderEditor();
      type(textarea(), 'Run this');
      fireEvent.keyDown(textarea(), { key: 'Enter', ctrlKey: true });
      await waitFor(() => expect(shownView(container)).toBe('runner'));
      expect(here()).toBe(`/runner?prompt=${encodeURIComponent(p.id)}`);
      expect((await dbPrompt(p.id))?.content).toBe('Run this');
      expect(question()).toBeUndefined();
    });

    it('when that save fails, the page stays', async () => {
      const p = await givenPrompt({ content: 'Old' });
      const { container } = renderEditor();
      await exec('DELETE FROM prompts WHERE id=?', [p.id]);
      type(textarea(), 'Run this');
      fireEvent.click(button('▶ Run'));
      await waitFor(() => expect(toastTexts()).toEqual([expect.stringMatching(/^error: Could not save: /)]));
      expect(here()).toBe('/library');
      expect(shownView(container)).toBeUndefined();
    });

    it('Batch without edits goes to Evaluate without saving or asking', async () => {
      const p = await givenPrompt();
      const { container } = renderEditor();
      fireEvent.click(button('▦ Batch'));
      await waitFor(() => expect(shownView(container)).toBe('evaluate'));
      expect(here()).toBe(`/evaluate?prompt=${p.id}`);
      expect((await dbPrompt(p.id))?.updated_at).toBe(p.updated_at);
    });
  });

  describe('keeping the copy in step', () => {
    it('a newer row replaces the copy only while nothing is unsaved', async () => {
      const p = await givenPrompt({ content: 'Mine' });
      renderEditor();
      const pull = async (content: string) => {
        await exec('UPDATE prompts SET content=?, updated_at=? WHERE id=?', [content, nowIso(), p.id]);
        await act(() => store().reload());
      };
      await pull('Theirs 1');
      expect(textarea().value).toBe('Theirs 1');
      type(textarea(), 'Local edit');
      await pull('Theirs 2');
      expect(textarea().value).toBe('Local edit');
      expect(saveButton().textContent).toBe('Save •');
    });

    it('a folder deleted elsewhere while chosen in the unsaved select falls back to the stored one', async () => {
      const top = await givenFolder('Top');
      const kept = await givenFolder('Kept', top.id);
      const doomed = await givenFolder('Doomed');
      await givenPrompt({ folder_id: kept.id });
      renderEditor();
      const select = screen.getByRole('combobox') as HTMLSelectElement;
      const labels = [...select.options].map((o) => o.textContent);
      expect(labels[0]).toBe('(no folder)');
      expect(labels).toEqual(expect.arrayContaining(['Top', 'Top / Kept', 'Doomed']));
      expect(labels.indexOf('Top / Kept')).toBe(labels.indexOf('Top') + 1);
      expect(select.value).toBe(kept.id);

      fireEvent.change(select, { target: { value: doomed.id } });
      expect(saveButton().textContent).toBe('Save •');
      await exec('DELETE FROM folders WHERE id=?', [doomed.id]);
      await act(() => store().reload());
      expect(select.value).toBe(kept.id);
      expect(saveButton().textContent).toBe('Save');
    });

    it('another prompt takes every field, clears the tag box and the improve panel, and keeps the tab', async () => {
      const first = await givenPrompt({ title: 'First', tags: ['one'] });
      const second = samplePrompt(uid('p'), { title: 'Second', content: 'Two', description: 'D2', tags: ['two'] });
      await insertPrompt(second);
      await act(() => store().reload());
      renderEditor();
      type(screen.getByPlaceholderText('Add tag...'), 'half typed');
      fireEvent.click(button('✨ AI Improve ▼'));
      expect(screen.getByPlaceholderText(/^Improvement goal/)).toBeTruthy();
      fireEvent.click(screen.getByRole('tab', { name: 'Versions' }));

      act(() => store().select(second.id));
      expect(titleInput().value).toBe('Second');
      expect(screen.getByPlaceholderText('Short description')).toHaveProperty('value', 'D2');
      expect(screen.getByRole('tab', { name: 'Versions' }).className).toBe('active');
      fireEvent.click(screen.getByRole('tab', { name: 'Prompt' }));
      expect(textarea().value).toBe('Two');
      expect(screen.getByPlaceholderText('Add tag...')).toHaveProperty('value', '');
      expect(button('✨ AI Improve ▼')).toBeTruthy();
      expect(screen.queryByPlaceholderText(/^Improvement goal/)).toBeNull();
      expect(first.id).not.toBe(second.id);
    });
  });

  it('tags: Enter, "," and blur add through the tag rule; repeats add nothing; × removes', async () => {
    const p = await givenPrompt({ tags: [] });
    renderEditor();
    const box = screen.getByPlaceholderText('Add tag...') as HTMLInputElement;
    const chips = () => [...document.querySelectorAll('.tag-chip')].map((c) => c.textContent?.replace('×', ''));
    const steps: Array<[string, () => void, string[]]> = [
      [' #My Tag ', () => fireEvent.keyDown(box, { key: 'Enter' }), ['#my-tag']],
      ['my tag', () => fireEvent.keyDown(box, { key: 'Enter' }), ['#my-tag']],
      ['Second', () => fireEvent.keyDown(box, { key: ',' }), ['#my-tag', '#second']],
      ['Third', () => fireEvent.blur(box), ['#my-tag', '#second', '#third']],
      ['   ', () => fireEvent.keyDown(box, { key: 'Enter' }), ['#my-tag', '#second', '#third']],
    ];
    for (const [text, commit, expected] of steps) {
      type(box, text);
      commit();
      expect(chips(), text).toEqual(expected);
      expect(box.value).toBe('');
    }
    fireEvent.click(button('Remove tag second'));
    expect(chips()).toEqual(['#my-tag', '#third']);
    expect((await dbPrompt(p.id))?.tags).toEqual([]); // local until saved
    fireEvent.click(saveButton());
    await waitFor(async () => expect((await dbPrompt(p.id))?.tags).toEqual(['my-tag', 'third']));
  });

  it('a tag list that reads alike when joined with spaces still counts as a change', async () => {
    const p = await givenPrompt({ title: 'Synced', tags: ['a b'] });
    renderEditor();
    const box = screen.getByPlaceholderText('Add tag...');
    fireEvent.click(button('Remove tag a b'));
    for (const t of ['a', 'b']) {
      type(box, t);
      fireEvent.keyDown(box, { key: 'Enter' });
    }
    expect(saveButton().textContent).toBe('Save •');
    expect(dirtyTitle()).toBe('Synced');
    fireEvent.click(saveButton());
    await waitFor(async () => expect((await dbPrompt(p.id))?.tags).toEqual(['a', 'b']));
  });

  describe('Delete', () => {
    async function withRuns(n: number) {
      const p = await givenPrompt({ title: n === 2 ? '' : `Has ${n}` });
      for (let i = 0; i < n; i++) {
        await exec('INSERT INTO runs (id, prompt_id, created_at) VALUES (?, ?, ?)', [uid('r'), p.id, nowIso()]);
      }
      return p;
    }

    it.each<[string, number, string]>([
      ['no runs', 0, 'Its version history is deleted too.'],
      ['one run', 1, 'Its version history and 1 run in History are deleted too.'],
      ['three runs', 3, 'Its version history and 3 runs in History are deleted too.'],
    ])('asks with %s, and deletes on yes', async (_, n, message) => {
      const p = await withRuns(n);
      renderEditor();
      fireEvent.click(button('Delete'));
      await waitFor(() => expect(question()).toBeDefined());
      expect(question()).toEqual({ title: `Delete "Has ${n}"?`, message, confirmLabel: 'Delete', danger: true });
      fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Delete' }));
      await waitFor(() => expect(toastTexts()).toEqual(['success: Prompt deleted']));
      expect(await dbPrompt(p.id)).toBeUndefined();
      expect(await sql('SELECT id FROM runs WHERE prompt_id=?', [p.id])).toEqual([]);
      expect(document.querySelector('.editor-empty')).not.toBeNull();
    });

    it('when the runs cannot be counted, says runs may go too; No keeps the prompt', async () => {
      const p = await withRuns(2);
      const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
      routeCalls(host(), (m) =>
        queryOf(m).includes('FROM runs WHERE prompt_id') ? { ok: false, error: 'disk I/O error' } : undefined,
      );
      renderEditor();
      fireEvent.click(button('Delete'));
      await waitFor(() => expect(question()).toBeDefined());
      expect(question()).toMatchObject({
        title: 'Delete "Untitled"?',
        message: 'Its version history and any runs in History are deleted too.',
      });
      expect(errors).toHaveBeenCalled();
      fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Cancel' }));
      await waitFor(() => expect(question()).toBeUndefined());
      expect(await dbPrompt(p.id)).toBeDefined();
    });
  });

  describe('Copy', () => {
    const writeText = vi.fn<(text: string) => Promise<void>>();
    beforeEach(() => {
      writeText.mockReset();
      Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    });

    it('copies the local text and counts a use', async () => {
      const p = await givenPrompt({ content: 'Stored' });
      renderEditor();
      type(textarea(), 'Local {{x}}');
      writeText.mockResolvedValue();
      fireEvent.click(button('Copy'));
      await waitFor(() => expect(toastTexts()).toEqual(['success: Copied']));
      expect(writeText).toHaveBeenCalledWith('Local {{x}}');
      expect((await dbPrompt(p.id))?.use_count).toBe(1);
      expect(screen.getByText('used 1×')).toBeTruthy();
      expect(textarea().value).toBe('Local {{x}}');
    });

    it('a use count that fails still says Copied; the failure goes to the console', async () => {
      const p = await givenPrompt();
      const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
      routeCalls(host(), (m) =>
        queryOf(m).includes('use_count = use_count + 1') ? { ok: false, error: 'database is locked' } : undefined,
      );
      renderEditor();
      writeText.mockResolvedValue();
      fireEvent.click(button('Copy'));
      await waitFor(() => expect(toastTexts()).toEqual(['success: Copied']));
      expect(errors).toHaveBeenCalledWith(expect.any(String), 'database is locked');
      expect((await dbPrompt(p.id))?.use_count).toBe(0);
    });

    it('a failed clipboard write says so and counts no use', async () => {
      const p = await givenPrompt();
      renderEditor();
      writeText.mockRejectedValue(new Error('Write permission denied.'));
      fireEvent.click(button('Copy'));
      await waitFor(() => expect(toastTexts()).toEqual(['error: Could not copy: Write permission denied.']));
      expect((await dbPrompt(p.id))?.use_count).toBe(0);
    });
  });

  describe('Export', () => {
    let calls: Array<Record<string, unknown>>;
    let reply: Answer;
    beforeEach(() => {
      calls = [];
      reply = { ok: true, value: null };
      routeCalls(host(), (m) => {
        if (m.cmd !== 'export_save') return undefined;
        calls.push(argsOf(m));
        return reply;
      });
    });

    it.each([
      ['Weekly report: Q3 / EU', 'weekly-report-q3-eu.md'],
      ['?!/ :', 'prompt.md'],
      ['Ünïcode', 'n-code.md'],
    ])('names the file for %j %j', async (title, name) => {
      await givenPrompt();
      renderEditor();
      type(titleInput(), title);
      fireEvent.click(button('↓ Export'));
      await waitFor(() => expect(calls).toHaveLength(1));
      expect(calls[0]).toMatchObject({ defaultName: name, kind: 'markdown' });
    });

    it('writes the stored prompt with the local fields laid over it, without saving', async () => {
      const folder = await givenFolder('Team');
      const p = await givenPrompt({
        title: 'Stored',
        content: 'Stored text',
        description: 'Line one\n\nLine -- three',
        tags: ['x'],
        is_favorite: true,
      });
      renderEditor();
      type(titleInput(), 'Local -- title');
      type(textarea(), 'Local text {{v}}');
      fireEvent.change(screen.getByRole('combobox'), { target: { value: folder.id } });
      reply = { ok: true, value: '/home/me/Local--title.md' };
      fireEvent.click(button('↓ Export'));
      await waitFor(() => expect(toastTexts()).toEqual(['success: Saved /home/me/Local--title.md']));
      expect(calls[0].contents).toBe(
        '<!-- vespra:prompt {"folder":"Team","tags":["x"],"favorite":true,"description":"Line one\\n\\nLine -\\u002d three"} -->\n' +
          '# Local -- title\n\n> Line one\n>\n> Line -- three\n\nLocal text {{v}}\n',
      );
      expect(calls[0].defaultName).toBe('local-title.md');
      expect((await dbPrompt(p.id))?.content).toBe('Stored text');
      expect(saveButton().textContent).toBe('Save •');
    });

    it('the real command: the file holds the section; a cancel shows nothing; a remote file fails', async () => {
      plainHost(host());
      const file = join(host().home, 'Weekly.md');
      const dialog = (args: Record<string, unknown>) =>
        host().invoke<Array<{ mode: string; suggestedName: string | null }>>('test_file_dialog', args);
      await dialog({ answers: [{ paths: [file] }, { cancel: true }, { uris: ['sftp://elsewhere/Weekly.md'] }] });
      try {
        await givenPrompt({ title: 'Weekly: report', content: 'For {{team}}' });
        renderEditor();
        fireEvent.click(button('↓ Export'));
        await waitFor(() => expect(toastTexts()).toEqual([`success: Saved ${file}`]));
        expect(await readFile(file, 'utf8')).toBe(
          '<!-- vespra:prompt {"description":""} -->\n# Weekly: report\n\nFor {{team}}\n',
        );

        fireEvent.click(button('↓ Export'));
        await waitFor(async () => expect(await dialog({})).toHaveLength(2));
        await act(() => new Promise((r) => setTimeout(r, 50)));
        expect(toastTexts()).toEqual([`success: Saved ${file}`]);

        fireEvent.click(button('↓ Export'));
        await waitFor(() =>
          expect(toastTexts()).toContain("error: Could not export: sftp://elsewhere/Weekly.md isn't a local file."),
        );
        expect((await dialog({})).map((q) => [q.mode, q.suggestedName])).toEqual(
          Array(3).fill(['save', 'weekly-report.md']),
        );
      } finally {
        await dialog({ off: true });
      }
    });
  });

  it('"f" typed in the title box is a letter; pressed on the page it toggles the star', async () => {
    const p = await givenPrompt({ title: 'Star' });
    renderEditor();
    const star = () => document.querySelector('.editor-star') as HTMLButtonElement;
    expect([star().textContent, star().title, star().getAttribute('aria-label')]).toEqual(['☆', 'Star (F)', 'Star']);

    expect(fireEvent.keyDown(titleInput(), { key: 'f' })).toBe(true);
    fireEvent.keyDown(document.body, { key: 'f', ctrlKey: true });
    fireEvent.keyDown(document.body, { key: 'F', shiftKey: true });
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect((await dbPrompt(p.id))?.is_favorite).toBe(false);

    fireEvent.keyDown(document.body, { key: 'f' });
    await waitFor(() => expect(star().className).toBe('editor-star on'));
    expect([star().textContent, star().title, star().getAttribute('aria-label')]).toEqual(['★', 'Unstar (F)', 'Unstar']);
    const stored = await dbPrompt(p.id);
    expect([stored?.is_favorite, stored?.updated_at]).toEqual([true, p.updated_at]);
  });

  it('keys do nothing while an overlay is open', async () => {
    const p = await givenPrompt({ content: 'Before' });
    renderEditor();
    type(textarea(), 'Edited');
    fireEvent.click(button('Delete'));
    await waitFor(() => expect(document.querySelector('.overlay')).not.toBeNull());
    fireEvent.keyDown(document.body, { key: 's', ctrlKey: true });
    fireEvent.keyDown(document.body, { key: 'f' });
    fireEvent.keyDown(document.body, { key: 'Enter', ctrlKey: true });
    await act(() => new Promise((r) => setTimeout(r, 50)));
    const stored = await dbPrompt(p.id);
    expect([stored?.content, stored?.is_favorite, here()]).toEqual(['Before', false, '/library']);
  });

  it('shows a chip for each word-character placeholder and counts the characters', async () => {
    await givenPrompt({ content: '{{name}} {{ spaced }} {{a.b}} {{x-y}} {{name}} {{snake_2}}', use_count: 0 });
    renderEditor();
    await waitFor(() =>
      expect([...document.querySelectorAll('.var-chip')].map((c) => c.textContent)).toEqual([
        '{{name}}',
        '{{snake_2}}',
      ]),
    );
    expect(screen.getByText('58 chars')).toBeTruthy();
    expect(screen.queryByText(/^used /)).toBeNull();
  });

  describe('Versions', () => {
    async function withVersions() {
      const p = await givenPrompt({ content: 'v1 line' });
      for (const text of ['v2 line\nshared', 'v3 line\nshared']) {
        await act(() => store().save(p.id, { content: text }));
      }
      return p;
    }

    it('lists the versions newest first, compares both ways, and restores into the editor only', async () => {
      const p = await withVersions();
      renderEditor();
      type(textarea(), 'Editor text');
      fireEvent.click(screen.getByRole('tab', { name: 'Versions' }));
      const list = await screen.findByRole('listbox', { name: 'Versions' });
      const options = within(list).getAllByRole('option');
      expect(options.map((o) => o.querySelector('.version-preview')?.textContent)).toEqual(['v2 line', 'v1 line']);
      expect(options.map((o) => o.getAttribute('aria-selected'))).toEqual(['true', 'false']);
      expect(options[0].querySelector('.version-date')?.textContent).toMatch(/\d{4}/);

      const rows = () => [...document.querySelectorAll('.diff-line')].map((r) => r.textContent);
      const stats = () => [document.querySelector('.diff-stat-add')?.textContent, document.querySelector('.diff-stat-del')?.textContent];
      expect(rows()).toEqual(['\u2212v2 line', '\u2212shared', '+Editor text']);
      expect(stats()).toEqual(['+1', '\u22122']);

      fireEvent.change(screen.getByRole('combobox', { name: 'Compare' }), { target: { value: 'previous' } });
      expect(rows()).toEqual(['\u2212v1 line', '+v2 line', '+shared']);
      fireEvent.keyDown(list, { key: 'ArrowDown' });
      expect(within(list).getAllByRole('option').map((o) => o.className)).toEqual(['version-item', 'version-item active']);
      expect(rows()).toEqual(['+v1 line']); // the oldest against nothing

      const before = await dbPrompt(p.id);
      fireEvent.click(button('↩ Restore'));
      expect(screen.getByRole('tab', { name: 'Prompt' }).className).toBe('active');
      expect(textarea().value).toBe('v1 line');
      expect(saveButton().textContent).toBe('Save •');
      expect(await dbPrompt(p.id)).toEqual(before);
      expect(await versionTexts(p.id)).toEqual(['v1 line', 'v2 line\nshared']);
    });

    it('says when there are none, and shows a failed load', async () => {
      await givenPrompt();
      renderEditor();
      fireEvent.click(screen.getByRole('tab', { name: 'Versions' }));
      expect((await screen.findByText(/^No versions yet/)).textContent).toBe(
        'No versions yet. Each save keeps the text it replaced here.',
      );
      fireEvent.click(screen.getByRole('tab', { name: 'Prompt' }));
      routeCalls(host(), (m) =>
        queryOf(m).includes('FROM prompt_versions WHERE prompt_id') ? { ok: false, error: 'no such table' } : undefined,
      );
      fireEvent.click(screen.getByRole('tab', { name: 'Versions' }));
      await waitFor(() => expect(toastTexts()).toEqual(['error: Could not load versions: no such table']));
      expect(screen.queryByRole('listbox')).toBeNull();
    });

    it('drops the answer for a prompt that is no longer shown', async () => {
      const first = await withVersions();
      const second = samplePrompt(uid('p'), { content: 'Second now' });
      await insertPrompt(second);
      await act(() => store().reload());
      await act(() => store().save(second.id, { content: 'Second later' }));
      const gate = held<void>();
      routeCalls(host(), async (m): Promise<Answer | undefined> => {
        const values = (argsOf(m).values as unknown[] | undefined) ?? [];
        if (queryOf(m).includes('FROM prompt_versions WHERE prompt_id') && values[0] === first.id) {
          await gate.promise;
        }
        return undefined;
      });
      renderEditor();
      fireEvent.click(screen.getByRole('tab', { name: 'Versions' }));
      act(() => store().select(second.id));
      await screen.findByRole('listbox', { name: 'Versions' });
      gate.release();
      await act(() => new Promise((r) => setTimeout(r, 50)));
      expect([...document.querySelectorAll('.version-preview')].map((e) => e.textContent)).toEqual(['Second now']);
    });
  });

  describe('AI improve', () => {
    const IMPROVED: ImproveResult = {
      improved_prompt: 'Improved about {{subject}}',
      changes: ['Clearer ask', 'Named the subject'],
      why: 'It says what it wants.',
    };
    let asked: Array<Record<string, unknown>>;
    let answer: () => Promise<Answer>;
    beforeEach(() => {
      asked = [];
      answer = async () => ({ ok: true, value: IMPROVED });
      routeCalls(host(), (m) => {
        if (m.cmd !== 'ai_improve_prompt') return undefined;
        asked.push(argsOf(m));
        return answer();
      });
    });

    const open = () => fireEvent.click(button('✨ AI Improve ▼'));

    it('apply and save with unsaved edits leaves the stored and the edited text in Versions', async () => {
      const p = await givenPrompt({ content: 'Stored about {{topic}}' });
      renderEditor();
      type(textarea(), '  Edited about {{topic}}\n');
      open();
      const gate = held<void>();
      answer = async () => (await gate.promise, { ok: true, value: IMPROVED });
      fireEvent.click(button('Improve'));
      await waitFor(() => expect(button('Improving...')).toHaveProperty('disabled', true));
      gate.release();
      await screen.findByText('It says what it wants.');
      expect(asked).toEqual([{ promptText: '  Edited about {{topic}}\n', goal: 'Make it clearer and more effective' }]);
      expect([...document.querySelectorAll('.improve-changes li')].map((li) => li.textContent)).toEqual(IMPROVED.changes);
      expect(screen.getByRole('alert').textContent).toBe(
        'Drops {{topic}}: runs and batches would no longer fill it.' +
          'Adds {{subject}}: datasets need a column for it.',
      );
      expect(document.querySelector('.improve-change-view .version-diff-title')?.textContent).toBe('Changes to the prompt');

      fireEvent.click(button('✓ Apply and save'));
      await waitFor(() =>
        expect(toastTexts()).toEqual(['success: Improved prompt saved. The previous text is in Versions.']),
      );
      expect(await versionTexts(p.id)).toEqual(['Stored about {{topic}}', '  Edited about {{topic}}\n']);
      expect((await dbPrompt(p.id))?.content).toBe(IMPROVED.improved_prompt);
      expect(textarea().value).toBe(IMPROVED.improved_prompt);
      expect(saveButton().textContent).toBe('Save');
      expect(button('✨ AI Improve ▼')).toBeTruthy();
      expect(screen.queryByText('It says what it wants.')).toBeNull();
    });

    it('sends the typed goal; a blank text asks nothing; Discard clears the result', async () => {
      await givenPrompt({ content: ' \n ' });
      renderEditor();
      open();
      type(screen.getByPlaceholderText(/^Improvement goal/), 'Shorter');
      fireEvent.click(button('Improve'));
      await act(() => Promise.resolve());
      expect(asked).toEqual([]);

      type(textarea(), 'Real text');
      fireEvent.click(button('Improve'));
      await screen.findByText('It says what it wants.');
      expect(asked).toEqual([{ promptText: 'Real text', goal: 'Shorter' }]);
      fireEvent.click(screen.getByRole('tab', { name: 'Versions' }));
      fireEvent.click(screen.getByRole('tab', { name: 'Prompt' }));
      expect(screen.getByText('It says what it wants.')).toBeTruthy(); // a look at Versions keeps it
      fireEvent.click(button('Discard'));
      expect(screen.queryByText('It says what it wants.')).toBeNull();
    });

    it('a failed save keeps the result on screen', async () => {
      const p = await givenPrompt({ content: 'Stored' });
      routeCalls(host(), (m) => {
        if (m.cmd === 'ai_improve_prompt') return { ok: true, value: IMPROVED };
        return queryOf(m).startsWith('INSERT INTO prompt_versions') ? { ok: false, error: 'disk full' } : undefined;
      });
      renderEditor();
      open();
      fireEvent.click(button('Improve'));
      await screen.findByText('It says what it wants.');
      fireEvent.click(button('✓ Apply and save'));
      await waitFor(() => expect(toastTexts()).toEqual(['error: Could not save the improved prompt: disk full']));
      expect(screen.getByText('It says what it wants.')).toBeTruthy();
      expect((await dbPrompt(p.id))?.content).toBe('Stored');
    });

    it("the command's failure sentence reaches the page behind its prefix", async () => {
      await givenPrompt({ content: 'Some text' });
      answer = async () => ({ ok: false, error: "Claude's answer had no JSON in it. Try again." });
      renderEditor();
      open();
      fireEvent.click(button('Improve'));
      await waitFor(() =>
        expect(toastTexts()).toEqual(["error: AI Improve failed: Claude's answer had no JSON in it. Try again."]),
      );
      expect(button('Improve')).toHaveProperty('disabled', false);
    });
  });
});
