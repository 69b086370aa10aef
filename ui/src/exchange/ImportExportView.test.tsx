import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { ROUTE_VIEWS } from '../app/routeViews';
import { insertPrompt, openLibraryDb, selectPrompts, type PromptRow } from '../db';
import { samplePrompt } from '../db/testRows';
import { useLibraryStore } from '../library/libraryStore';
import { renderApp, resetFrame, shownView } from '../test/frameTestKit';
import { hostExecutable, setupHost } from '../test/host';
import { useToastStore } from '../toast';
import { buildLibraryExport, exportFileName } from './exportFormats';

// The page against the real native side, its file dialog answered by the test-only stand-in.

interface Question {
  mode: 'save' | 'open';
  multiple: boolean;
  filter: { name: string; extensions: string[] };
  suggestedName: string | null;
  owner: string | null;
}
type Answer = { paths: string[] } | { cancel: true } | { vanish: true };

const store = () => useLibraryStore.getState();
const toastTexts = () => useToastStore.getState().toasts.map((t) => `${t.kind}: ${t.message}`);
const button = (name: string) => screen.getByRole<HTMLButtonElement>('button', { name });
const lines = () =>
  [...document.querySelectorAll('.import-files > li')].map((li) => [
    li.querySelector('.import-file-name')?.textContent,
    li.querySelector('.import-file-detail')?.textContent,
    li.className,
  ]);
const summary = () => document.querySelector('.import-summary')?.textContent;

const prompt = (title: string, patch: Partial<PromptRow> = {}) =>
  samplePrompt(crypto.randomUUID(), { title, created_at: '2025-01-01T00:00:00.000Z', ...patch });
const exportOf = (prompts: PromptRow[]) => JSON.stringify(buildLibraryExport(prompts, [], []), null, 2);

describe.skipIf(!hostExecutable())('ImportExportView', () => {
  const host = setupHost();
  let dir: string;
  const dialog = (args: { answers?: Answer[]; off?: true }) => host().invoke<Question[]>('test_file_dialog', args);
  const file = async (name: string, text: string | Buffer) => {
    const path = join(dir, name);
    await writeFile(path, text);
    return path;
  };

  beforeAll(async () => {
    dir = await mkdtemp(join(tmpdir(), 'vespra-import-'));
    await store().load(); // the onboarding examples: five prompts in one folder
  });
  afterAll(() => rm(dir, { recursive: true, force: true }));
  beforeEach(() => store().reload());
  afterEach(async () => {
    resetFrame();
    await dialog({ off: true });
  });

  async function pick(answer: Answer) {
    await dialog({ answers: [answer] });
    fireEvent.click(button('Choose files…'));
  }

  it('lays out its two sections with their hints', () => {
    renderApp('/import', { views: ROUTE_VIEWS });
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Import and export');
    expect(screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent)).toEqual([
      'Import',
      'Export the whole library',
    ]);
    expect(document.querySelector('.settings-page.import-page')).not.toBeNull();
    const [importHint, exportHint] = [...document.querySelectorAll('.settings-hint')].map((p) => p.textContent);
    expect(importHint).toBe(
      'Pick one or more files: an Vespra export (.json), a Stashel export (.json, from Stashel\'s Import → Export; ' +
        'snippets arrive as prompts in a “From Stashel” folder), or Markdown / text files (a # Heading becomes the ' +
        'title, a quote under it the description). Vespra and Stashel exports carry ids, so prompts already in the ' +
        'library are skipped and importing the same export twice adds nothing.',
    );
    expect(exportHint).toBe(
      'JSON keeps everything (folders, tags, stars, use counts and earlier versions) and imports back exactly. ' +
        'Markdown is one readable file; folders, tags and stars ride along in hidden comments, so it imports back ' +
        'too. A single prompt exports from its ↓ Export button.',
    );
    expect(document.querySelector('.import-preview')).toBeNull();
  });

  it('exports the library as JSON and finds all of it already there when it is picked again', async () => {
    renderApp('/import', { views: ROUTE_VIEWS });
    const count = store().prompts.length;
    const target = join(dir, 'library.json');
    await dialog({ answers: [{ paths: [target] }] });
    fireEvent.click(button('Export JSON…'));
    await waitFor(() => expect(toastTexts()).toEqual([`success: Saved ${count} prompts to ${target}`]));
    const asked = await dialog({});
    expect(asked).toEqual([
      {
        mode: 'save',
        multiple: false,
        filter: { name: 'Vespra export', extensions: ['json'], patterns: ['*.[jJ][sS][oO][nN]'] },
        suggestedName: exportFileName(count, 'json'),
        owner: 'main',
      },
    ]);
    const saved = JSON.parse(await readFile(target, 'utf8'));
    expect(saved.prompts.map((p: { id: string }) => p.id)).toEqual(store().prompts.map((p) => p.id));

    await pick({ paths: [target] });
    await waitFor(() => expect(summary()).toBe(`All ${count} prompts are already in the library.`));
    expect(lines()).toEqual([['library.json', `Vespra export · ${count} prompts`, '']]);
    expect(button('Import').disabled).toBe(true);
    expect(document.activeElement).toBe(button('Cancel'));
    fireEvent.click(button('Cancel'));
    expect(document.querySelector('.import-preview')).toBeNull();
  });

  it('shows a broken file beside a valid one, imports the valid one and shows the library', async () => {
    const fresh = prompt('Fresh from a file');
    const valid = await file('one.json', exportOf([fresh]));
    const broken = await file('broken.json', '{"format": "vespra-export",');
    store().setView({ kind: 'favorites' });
    renderApp('/import', { views: ROUTE_VIEWS });
    await pick({ paths: [valid, broken] });
    await waitFor(() => expect(summary()).toBe('Adds 1 prompt.'));
    expect(lines()).toEqual([
      ['one.json', 'Vespra export · 1 prompt', ''],
      ['broken.json', "broken.json isn't valid JSON.", 'error'],
    ]);
    expect(document.activeElement).toBe(button('Import'));

    fireEvent.click(button('Import'));
    await waitFor(() => expect(shownView(document.body)).toBe('library'));
    expect(window.location.pathname).toBe('/library');
    expect(toastTexts()).toEqual(['success: Imported 1 prompt']);
    expect(store().view).toEqual({ kind: 'all' });
    expect(store().prompts.find((p) => p.id === fresh.id)).toEqual(fresh);
  });

  it('plans again at Import, and after a failure imports the rest without writing anything twice', async () => {
    const [early, later, boom] = [prompt('Written meanwhile'), prompt('Later'), prompt('Boom')];
    const path = await file('three.json', exportOf([early, later, boom]));
    renderApp('/import', { views: ROUTE_VIEWS });
    await pick({ paths: [path] });
    await waitFor(() => expect(summary()).toBe('Adds 3 prompts.'));

    // A sync pass brings one of them in while the preview is open, and one row can't be written.
    await insertPrompt(early);
    await act(() => store().reload());
    const db = await openLibraryDb();
    await db.execute(
      "CREATE TRIGGER refuse_boom BEFORE INSERT ON prompts WHEN NEW.title = 'Boom' BEGIN SELECT RAISE(ABORT, 'boom refused'); END",
    );
    try {
      fireEvent.click(button('Import'));
      expect(button('Importing…').disabled).toBe(true);
      expect(button('Choose files…').disabled).toBe(true);
      await waitFor(() => expect(toastTexts()).toHaveLength(1));
      expect(toastTexts()[0]).toMatch(/^error: Import stopped: .*boom refused.*\. Anything before the error was imported\.$/);
      // The statement that failed wrote none of its rows; the preview now plans what is left.
      await waitFor(() => expect(summary()).toBe('Adds 2 prompts. Skips 1 already in the library.'));
      expect(store().prompts.some((p) => p.id === later.id)).toBe(false);
      expect(window.location.pathname).toBe('/import');
    } finally {
      await db.execute('DROP TRIGGER refuse_boom');
    }
    fireEvent.click(button('Import'));
    await waitFor(() => expect(window.location.pathname).toBe('/library'));
    expect(toastTexts()[1]).toBe('success: Imported 2 prompts (1 already in the library)');
    const written = (await selectPrompts()).filter((p) => [early.id, later.id, boom.id].includes(p.id));
    expect(written.map((p) => p.title).sort()).toEqual(['Boom', 'Later', 'Written meanwhile']);
  });

  it('shows how far a long import has come', async () => {
    const many = Array.from({ length: 320 }, (_, i) => `<!-- vespra:prompt {"description":""} -->\n# Bulk ${i}\n\nbody ${i}\n`);
    const path = await file('bulk.md', many.join('\n'));
    renderApp('/import', { views: ROUTE_VIEWS });
    await pick({ paths: [path] });
    await waitFor(() => expect(summary()).toBe('Adds 320 prompts.'));
    fireEvent.click(button('Import'));
    await waitFor(() => expect(document.querySelector('.import-progress progress')).not.toBeNull());
    expect(document.querySelector('.import-progress span')?.textContent).toMatch(/^\d+ of 320 rows written$/);
    await waitFor(() => expect(toastTexts()).toEqual(['success: Imported 320 prompts']), { timeout: 20_000 });
  });

  it('shows a failed pick as its sentence alone and keeps the page as it was', async () => {
    const path = await file('latin1.txt', Buffer.from([0x63, 0x61, 0x66, 0xe9]));
    renderApp('/import', { views: ROUTE_VIEWS });
    await pick({ paths: [path] });
    await waitFor(() => expect(toastTexts()).toEqual(["error: latin1.txt isn't a UTF-8 text file."]));
    await pick({ cancel: true });
    await waitFor(async () => expect(await dialog({})).toHaveLength(1));
    expect(document.querySelector('.import-preview')).toBeNull();
  });

  it('exports nothing from an empty library, and a cancelled save says nothing', async () => {
    renderApp('/import', { views: ROUTE_VIEWS });
    await dialog({ answers: [{ cancel: true }] });
    fireEvent.click(button('Export Markdown…'));
    await waitFor(async () => expect((await dialog({})).map((q) => q.filter.name)).toEqual(['Markdown']));
    await new Promise((r) => setTimeout(r, 50));
    expect(toastTexts()).toEqual([]);

    act(() => useLibraryStore.setState({ prompts: [] }));
    fireEvent.click(button('Export JSON…'));
    expect(toastTexts()).toEqual(['info: The library is empty.']);
    expect(await dialog({})).toHaveLength(1);
  });

  it('says why an export could not be saved', async () => {
    renderApp('/import', { views: ROUTE_VIEWS });
    await dialog({ answers: [{ paths: [join(dir, 'no-such-folder', 'x.md')] }] });
    fireEvent.click(button('Export Markdown…'));
    await waitFor(() =>
      expect(toastTexts()).toEqual([
        `error: Could not export: Couldn't save ${join(dir, 'no-such-folder', 'x.md')}: No such file or directory`,
      ]),
    );
  });
});
