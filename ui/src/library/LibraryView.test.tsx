import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { registerDirtyCheck } from '../app/unsavedChanges';
import { insertFolder, insertPrompt, openLibraryDb, type FolderRow, type PromptRow, type SqlValue } from '../db';
import { samplePrompt } from '../db/testRows';
import { hostExecutable, setupHost } from '../test/host';
import { probeViews, renderApp, resetFrame } from '../test/frameTestKit';
import { useToastStore } from '../toast';
import { NEW_FOLDER_EVENT } from './libraryEvents';
import { useLibraryStore, type ViewFilter } from './libraryStore';
import { LibraryView } from './LibraryView';

// The folder panel and the prompt list on the library page, against the real library.

const store = () => useLibraryStore.getState();

async function sql(query: string, values: SqlValue[] = []) {
  return (await openLibraryDb()).select<Record<string, unknown>>(query, values);
}

const folder = (id: string, name: string, parent_id: string | null = null): FolderRow => ({
  id,
  name,
  parent_id,
  created_at: '2026-02-01T10:00:00.000Z',
});

/** An empty library with these rows, read into the store, and the page on screen. */
async function showLibrary(folders: FolderRow[] = [], prompts: PromptRow[] = [], view: ViewFilter = { kind: 'all' }) {
  const db = await openLibraryDb();
  await db.execute('DELETE FROM prompts');
  await db.execute('DELETE FROM folders');
  for (const f of folders) await insertFolder(f);
  for (const p of prompts) await insertPrompt(p);
  await act(() => store().reload());
  act(() => store().setView(view));
  return renderApp('/library', { views: probeViews({ library: LibraryView }) });
}

const question = () => useToastStore.getState().confirm?.request ?? null;
const answer = async (name: 'Cancel' | 'Delete folder') => {
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name }));
  });
};
const folderRow = (name: string) =>
  screen.getAllByRole('button').find((b) => b.classList.contains('folder-row-main') && b.firstChild?.textContent === name)!;
const openMenu = async (name: string) => {
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name: `Folder actions for ${name}` }));
  });
  return document.querySelector('.folder-menu') as HTMLElement;
};
const nameBox = () => screen.getByRole('textbox', { name: 'Folder name' }) as HTMLInputElement;
async function typeName(text: string, key: 'Enter' | 'Escape' = 'Enter') {
  const box = nameBox();
  await act(async () => {
    fireEvent.change(box, { target: { value: text } });
    fireEvent.keyDown(box, { key });
  });
}
const dbFolders = () => sql('SELECT name, parent_id FROM folders ORDER BY name');
/** The folder of that name once the store has it (the writes go to the native side first). */
const named = (name: string) =>
  waitFor(() => {
    const found = store().folders.find((f) => f.name === name);
    expect(found).toBeDefined();
    return found!;
  });

describe.skipIf(!hostExecutable())('the library page against the real library', () => {
  setupHost();
  afterEach(resetFrame);

  it('keeps the right column for the editor, which says how to start', async () => {
    await showLibrary();
    expect(document.querySelector('.library-right')?.textContent).toBe(
      'Select a prompt or press Ctrl+N to create one. Ctrl+K finds anything.',
    );
  });

  describe('folder panel', () => {
    it('creates, renames, moves and deletes folders, writing the database', async () => {
      await showLibrary();
      expect(screen.getByText('No folders yet.')).toBeTruthy();
      // "Not in a folder" shows only while a folder exists.
      expect(screen.queryByText('Not in a folder')).toBeNull();

      await act(async () => {
        fireEvent.click(screen.getByRole('button', { name: 'New folder' }));
      });
      expect(document.activeElement).toBe(nameBox());
      await typeName('  Clients ');
      const clients = await named('Clients');
      expect(await dbFolders()).toEqual([{ name: 'Clients', parent_id: null }]);
      expect(store().view).toEqual({ kind: 'folder', id: clients.id });
      expect(screen.getByText('Not in a folder')).toBeTruthy();

      const menu = await openMenu('Clients');
      await act(async () => {
        fireEvent.click(within(menu).getByRole('button', { name: 'New subfolder' }));
      });
      await typeName('Acme');
      const acme = await named('Acme');
      expect(await dbFolders()).toEqual([
        { name: 'Acme', parent_id: clients.id },
        { name: 'Clients', parent_id: null },
      ]);
      expect(folderRow('Acme').title).toBe('Clients / Acme');

      await act(async () => {
        fireEvent.doubleClick(folderRow('Acme'));
      });
      expect(nameBox().value).toBe('Acme');
      await typeName('Acme Corp');
      await named('Acme Corp');
      await act(async () => {
        fireEvent.click(screen.getByRole('button', { name: 'New folder' }));
      });
      await typeName('Archive');
      const archive = await named('Archive');

      // Moving offers the top level and every folder but itself and what is below it.
      const moveMenu = await openMenu('Clients');
      const select = within(moveMenu).getByRole('combobox') as HTMLSelectElement;
      expect([...select.options].map((o) => o.textContent)).toEqual(['(top level)', 'Archive']);
      expect(select.value).toBe('');
      await openMenu('Clients');
      const acmeMenu = await openMenu('Acme Corp');
      const acmeSelect = within(acmeMenu).getByRole('combobox') as HTMLSelectElement;
      expect(acmeSelect.value).toBe(clients.id);
      await act(async () => {
        fireEvent.change(acmeSelect, { target: { value: archive.id } });
      });
      expect(document.querySelector('.folder-menu')).toBeNull();
      await waitFor(() => expect(store().folders.find((f) => f.id === acme.id)?.parent_id).toBe(archive.id));
      expect(await dbFolders()).toEqual([
        { name: 'Acme Corp', parent_id: archive.id },
        { name: 'Archive', parent_id: null },
        { name: 'Clients', parent_id: null },
      ]);

      const deleteMenu = await openMenu('Archive');
      await act(async () => {
        fireEvent.click(within(deleteMenu).getByRole('button', { name: 'Delete folder…' }));
      });
      expect(question()).toEqual({
        title: 'Delete the folder "Archive"?',
        message: "Its prompts and subfolders aren't deleted: they move to no folder.",
        confirmLabel: 'Delete folder',
        danger: true,
      });
      await answer('Delete folder');
      await waitFor(() => expect(store().folders).toHaveLength(2));
      expect(await dbFolders()).toEqual([
        { name: 'Acme Corp', parent_id: null },
        { name: 'Clients', parent_id: null },
      ]);
      expect(store().folders.map((f) => f.id).sort()).toEqual([acme.id, clients.id].sort());
    });

    it.each<[string, string, string]>([
      ['an empty folder', 'Empty', 'It is empty.'],
      ['a top-level folder with a prompt', 'Top', "Its prompts and subfolders aren't deleted: they move to no folder."],
      ['a subfolder', 'Sub', 'Its prompts and subfolders aren\'t deleted: they move to "Top".'],
    ])('asks about %s: %s', async (_name, target, message) => {
      await showLibrary(
        [folder('top', 'Top'), folder('sub', 'Sub', 'top'), folder('empty', 'Empty')],
        [samplePrompt('in-sub', { folder_id: 'sub' })],
      );
      const menu = await openMenu(target);
      await act(async () => {
        fireEvent.click(within(menu).getByRole('button', { name: 'Delete folder…' }));
      });
      expect(question()?.message).toBe(message);
      await answer('Cancel');
      expect((await sql('SELECT COUNT(*) AS n FROM folders'))[0].n).toBe(3);
    });

    it('names where the contents really go when the folders above form a loop', async () => {
      // P and Q point at each other; C sits under P and holds one prompt.
      await showLibrary([folder('p', 'P'), folder('q', 'Q', 'p'), folder('c', 'C', 'p')], [samplePrompt('in-c', { folder_id: 'c' })]);
      await act(async () => {
        await (await openLibraryDb()).execute("UPDATE folders SET parent_id='q' WHERE id='p'");
        await store().reload();
      });
      const menu = await openMenu('C');
      await act(async () => {
        fireEvent.click(within(menu).getByRole('button', { name: 'Delete folder…' }));
      });
      expect(question()?.message).toBe("Its prompts and subfolders aren't deleted: they move to no folder.");
      await answer('Delete folder');
      await waitFor(() => expect(store().prompts.find((p) => p.id === 'in-c')?.folder_id).toBeNull());
      expect(await sql("SELECT folder_id FROM prompts WHERE id='in-c'")).toEqual([{ folder_id: null }]);
      expect(await sql("SELECT id FROM folders WHERE id='c'")).toEqual([]);
    });

    it('Escape in a name box cancels it and leaves the search text; a box commits once', async () => {
      await showLibrary([folder('top', 'Top')]);
      act(() => store().setSearch('quarterly'));
      await act(async () => {
        fireEvent.click(screen.getByRole('button', { name: 'New folder' }));
      });
      await typeName('Never made', 'Escape');
      expect(screen.queryByRole('textbox', { name: 'Folder name' })).toBeNull();
      expect(store().searchQuery).toBe('quarterly');
      expect((screen.getByRole('searchbox') as HTMLInputElement).value).toBe('quarterly');

      // Enter, then the box losing the focus as it goes: one folder.
      await act(async () => {
        fireEvent.click(screen.getByRole('button', { name: 'New folder' }));
      });
      const box = nameBox();
      await act(async () => {
        fireEvent.change(box, { target: { value: 'Once' } });
        fireEvent.keyDown(box, { key: 'Enter' });
        fireEvent.blur(box);
      });
      await named('Once');
      expect(await dbFolders()).toEqual([
        { name: 'Once', parent_id: null },
        { name: 'Top', parent_id: null },
      ]);
    });

    it('opens the new-folder box in the folder being shown when the window asks', async () => {
      await showLibrary([folder('top', 'Top')], [], { kind: 'folder', id: 'top' });
      await act(async () => {
        window.dispatchEvent(new Event(NEW_FOLDER_EVENT));
      });
      await typeName('Inside');
      await named('Inside');
      expect(await dbFolders()).toEqual([
        { name: 'Inside', parent_id: 'top' },
        { name: 'Top', parent_id: null },
      ]);
    });

    it('counts the fixed views, folders with their subfolders, and tags; a tag click toggles its view', async () => {
      await showLibrary(
        [folder('top', 'Top'), folder('sub', 'Sub', 'top')],
        [
          samplePrompt('a', { folder_id: 'sub', tags: ['work'], is_favorite: true }),
          samplePrompt('b', { folder_id: 'top', tags: ['work', 'Work'], last_used_at: '2026-02-02T00:00:00.000Z' }),
          samplePrompt('c', { folder_id: null, tags: [] }),
        ],
      );
      const panel = screen.getByRole('navigation', { name: 'Folders' });
      const counts = [...panel.querySelectorAll('.folder-item, .folder-row-main')].map((b) => b.textContent);
      expect(counts).toEqual(['◈All prompts3', '★Favorites1', '↺Recently used1', '○Not in a folder1', 'Top2', 'Sub1']);
      const tags = [...panel.querySelectorAll('.tag-filter')];
      expect(tags.map((t) => t.textContent)).toEqual(['#work 2', '#Work 1']);
      await act(async () => {
        fireEvent.click(tags[1]);
      });
      expect(store().view).toEqual({ kind: 'tag', tag: 'Work' });
      await act(async () => {
        fireEvent.click(tags[1]);
      });
      expect(store().view).toEqual({ kind: 'all' });
      await act(async () => {
        fireEvent.click(screen.getByRole('button', { name: '⇅ Import / export' }));
      });
      expect(window.location.pathname).toBe('/import');
    });
  });

  describe('prompt list', () => {
    const listed = () => [...document.querySelectorAll('.prompt-list-item')].map((li) => li.getAttribute('data-id'));
    const press = async (key: string, init: KeyboardEventInit = {}, target: Element = document.body) => {
      await act(async () => {
        fireEvent.keyDown(target, { key, ...init });
      });
    };
    const three = [
      samplePrompt('one', { title: 'One', updated_at: '2026-02-03T00:00:00.000Z' }),
      samplePrompt('two', { title: 'Two', updated_at: '2026-02-02T00:00:00.000Z' }),
      samplePrompt('three', { title: 'Three', updated_at: '2026-02-01T00:00:00.000Z' }),
    ];

    it('j/k and the arrows: from nothing the first, held inside the list, the first when the selection is not shown', async () => {
      await showLibrary([], three);
      expect(listed()).toEqual(['one', 'two', 'three']);
      await press('j');
      expect(store().selectedId).toBe('one');
      await press('k');
      expect(store().selectedId).toBe('one');
      await press('ArrowDown');
      await press('j');
      await press('j');
      expect(store().selectedId).toBe('three');
      await press('ArrowUp');
      expect(store().selectedId).toBe('two');
      // With a modifier, in a text field or under an overlay the keys do nothing.
      await press('j', { ctrlKey: true });
      await press('j', {}, screen.getByRole('searchbox'));
      expect(store().selectedId).toBe('two');

      act(() => store().setSearch('thr'));
      expect(listed()).toEqual(['three']);
      act(() => store().select('one'));
      await press('k');
      expect(store().selectedId).toBe('three');

      act(() => store().setSearch('nothing like it'));
      await press('j');
      expect(store().selectedId).toBe('three');
      expect(screen.getByText('Nothing matches “nothing like it”.')).toBeTruthy();
    });

    it('asks before leaving unsaved edits of the selected prompt', async () => {
      await showLibrary([], three);
      act(() => store().select('one'));
      const stop = registerDirtyCheck(() => 'One');
      try {
        await press('j');
        expect(question()?.title).toBe('Discard unsaved changes?');
        await act(async () => {
          fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
        });
        expect(store().selectedId).toBe('one');
      } finally {
        stop();
      }
    });

    it('"/" focuses the search box; Escape clears it, then leaves it; Enter opens the first prompt', async () => {
      await showLibrary([], three);
      const search = screen.getByRole('searchbox') as HTMLInputElement;
      expect(search.id).toBe('prompt-search');
      expect(search.placeholder).toBe('Search prompts…  /');
      await press('/');
      expect(document.activeElement).toBe(search);
      await act(async () => {
        fireEvent.change(search, { target: { value: 'two' } });
      });
      expect(screen.getByText('best match first')).toBeTruthy();
      expect(screen.queryByRole('combobox', { name: 'Sort by' })).toBeNull();
      await press('Enter', {}, search);
      expect(store().selectedId).toBe('two');
      await press('Escape', {}, search);
      expect(search.value).toBe('');
      expect(document.activeElement).toBe(search);
      await press('Escape', {}, search);
      expect(document.activeElement).not.toBe(search);
    });

    it('shows items with their parts, stars without selecting, and texts never as markup', async () => {
      await showLibrary(
        [folder('top', 'Top'), folder('sub', 'Sub', 'top')],
        [
          samplePrompt('rich', {
            title: '<img src=x onerror=alert(1)>',
            description: '<b>not bold</b>',
            folder_id: 'sub',
            tags: ['a', 'b'],
            use_count: 3,
          }),
          samplePrompt('bare', { title: '', updated_at: '2026-01-01T00:00:00.000Z' }),
        ],
      );
      const [rich, bare] = [...document.querySelectorAll('.prompt-list-item')];
      expect(rich.querySelector('img, b')).toBeNull();
      expect(rich.textContent).toBe('<img src=x onerror=alert(1)><b>not bold</b>Top / Sub#a#b▶ 3☆');
      expect(rich.querySelector('.prompt-uses')?.getAttribute('title')).toBe('Runs and copies');
      expect(bare.textContent).toBe('Untitled☆');
      expect(screen.getByText('2 prompts')).toBeTruthy();

      const star = within(rich as HTMLElement).getByRole('button', { name: 'Star <img src=x onerror=alert(1)>' });
      await act(async () => {
        fireEvent.click(star);
      });
      await waitFor(() => expect(star.textContent).toBe('★'));
      expect(star.getAttribute('title')).toBe('Unstar');
      expect(store().selectedId).toBeNull();
      expect(await sql("SELECT is_favorite FROM prompts WHERE id='rich'")).toEqual([{ is_favorite: 1 }]);

      // In a folder view the folder chip goes.
      act(() => store().setView({ kind: 'folder', id: 'top' }));
      expect(document.querySelector('.prompt-folder-chip')).toBeNull();
      expect(screen.getByText('1 prompt')).toBeTruthy();
    });

    it.each<[string, ViewFilter, string]>([
      ['favourites', { kind: 'favorites' }, 'No favorites yet. Star a prompt (F) to pin it here.'],
      ['recently used', { kind: 'recent' }, 'Prompts you run or copy show up here.'],
      ['any other view', { kind: 'tag', tag: 'none' }, 'No prompts here yet. Click + to create one.'],
    ])('an empty %s view says so', async (_name, view, text) => {
      await showLibrary([], [], view);
      expect(screen.getByText(text)).toBeTruthy();
      expect(screen.getByText('0 prompts')).toBeTruthy();
      // The recently-used view has no sort of its own to choose.
      expect(screen.queryByRole('combobox', { name: 'Sort by' }) === null).toBe(view.kind === 'recent');
    });

    it('"+" creates a prompt for the view and selects it', async () => {
      await showLibrary([folder('top', 'Top')], [], { kind: 'folder', id: 'top' });
      await act(async () => {
        fireEvent.click(screen.getByRole('button', { name: 'New prompt' }));
      });
      await waitFor(() => expect(store().selectedId).not.toBeNull());
      const [row] = await sql('SELECT id, title, folder_id FROM prompts');
      expect(row).toMatchObject({ title: 'New Prompt', folder_id: 'top' });
      expect(store().selectedId).toBe(row.id);
      expect(document.querySelector('.prompt-list-item.active')?.getAttribute('data-id')).toBe(row.id);
    });
  });
});
