import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  Database,
  insertFolder,
  insertPrompt,
  openLibraryDb,
  selectFolders,
  selectPrompts,
  type FolderRow,
  type PromptRow,
  type SqlValue,
} from '../db';
import { hostExecutable, setupHost } from '../test/host';
import { samplePrompt } from '../db/testRows';
import type { ImportPlan } from '../exchange/exchangeTypes';
import { useLibraryStore, type LibraryStore, type ViewFilter } from './libraryStore';

// One library for the whole file; every test makes its own rows and ids.

const INITIAL = {
  prompts: [],
  folders: [],
  selectedId: null,
  searchQuery: '',
  view: { kind: 'all' },
  sort: 'updated',
} satisfies Partial<LibraryStore>;

const store = () => useLibraryStore.getState();

let counter = 0;
const uid = (label: string) => `${label}-${++counter}-${Math.random().toString(36).slice(2, 8)}`;

function prompt(patch: Partial<PromptRow> = {}): PromptRow {
  return samplePrompt(patch.id ?? uid('p'), patch);
}

function folder(name: string, parent_id: string | null = null): FolderRow {
  return { id: uid('f'), name, parent_id, created_at: '2026-02-01T10:00:00.000Z' };
}

async function sql(query: string, values: SqlValue[] = []) {
  return (await openLibraryDb()).select<Record<string, unknown>>(query, values);
}

async function exec(query: string, values: SqlValue[] = []) {
  await (await openLibraryDb()).execute(query, values);
}

async function dbPrompt(id: string): Promise<PromptRow | undefined> {
  return (await selectPrompts()).find((p) => p.id === id);
}

/** Puts rows into the database and reads the whole library into the store. */
async function given(folders: FolderRow[], prompts: PromptRow[]) {
  for (const f of folders) await insertFolder(f);
  for (const p of prompts) await insertPrompt(p);
  await store().reload();
}

describe.skipIf(!hostExecutable())('LibraryStore against the real library', () => {
  setupHost();

  beforeAll(async () => {
    await store().load();
  });
  beforeEach(() => {
    useLibraryStore.setState(INITIAL);
    return store().reload();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  describe('create', () => {
    const work = folder('Work');
    beforeAll(() => insertFolder(work));

    it.each<[string, ViewFilter, Parameters<LibraryStore['create']>[0], Partial<PromptRow>]>([
      ['all', { kind: 'all' }, undefined, { folder_id: null, tags: [], is_favorite: false }],
      ['tag work', { kind: 'tag', tag: 'work' }, {}, { tags: ['work'], is_favorite: false }],
      ['favourites', { kind: 'favorites' }, {}, { is_favorite: true, tags: [] }],
      ['a folder', { kind: 'folder', id: work.id }, {}, { folder_id: work.id }],
      ['a folder, folder_id null given', { kind: 'folder', id: work.id }, { folder_id: null }, { folder_id: null }],
      ['all, a folder given', { kind: 'all' }, { folder_id: work.id }, { folder_id: work.id }],
      ['unfiled, title and content given', { kind: 'unfiled' }, { title: 'T', content: 'C' }, { title: 'T', content: 'C' }],
    ])('in the view %s', async (_, view, initial, expected) => {
      store().setView(view);
      store().setSearch('kept');
      const before = store().prompts;
      const row = await store().create(initial);

      expect(row).toMatchObject({
        title: 'New Prompt',
        content: '',
        description: '',
        use_count: 0,
        last_used_at: null,
        ...expected,
      });
      expect(row.created_at).toBe(row.updated_at);
      expect(row.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      expect(store().prompts).toEqual([row, ...before]);
      expect(store()).toMatchObject({ selectedId: row.id, view, searchQuery: 'kept' });
      await expect(dbPrompt(row.id)).resolves.toEqual(row);
    });

    it('a failed insert leaves the state as it was', async () => {
      const before = store().prompts;
      await expect(store().create({ folder_id: 'no-such-folder' })).rejects.toMatch(/FOREIGN KEY/i);
      expect(store().prompts).toBe(before);
      expect(store().selectedId).toBeNull();
    });
  });

  it.each([
    ['  Shared title  ', 'Shared title'],
    ['   ', 'Shared prompt'],
  ])('fork of %j makes a visible, selected copy titled %j', async (title, expected) => {
    store().setView({ kind: 'favorites' });
    store().setSearch('hidden');
    const tags = ['shared', 'x'];
    const row = await store().fork({ title, content: 'Body {{v}}', tags, description: 'D' });

    expect(row).toMatchObject({
      title: expected,
      content: 'Body {{v}}',
      tags,
      description: 'D',
      folder_id: null,
      is_favorite: false,
      use_count: 0,
      last_used_at: null,
    });
    expect(row.tags).not.toBe(tags);
    expect(row.created_at).toBe(row.updated_at);
    expect(store().prompts[0]).toBe(row);
    expect(store()).toMatchObject({ selectedId: row.id, view: { kind: 'all' }, searchQuery: '' });
    await expect(dbPrompt(row.id)).resolves.toEqual(row);
  });

  describe('save', () => {
    it('stores a version only when the content changes, holding the replaced text', async () => {
      const p = prompt({ content: 'first' });
      await given([], [p]);

      await store().save(p.id, { title: 'Renamed', description: 'new', tags: ['a'] });
      await store().save(p.id, { content: 'first' });
      await expect(store().getVersions(p.id)).resolves.toEqual([]);

      await store().save(p.id, { content: 'second' });
      const versions = await store().getVersions(p.id);
      expect(versions.map((v) => v.content)).toEqual(['first']);
      expect(versions[0].prompt_id).toBe(p.id);

      const saved = store().prompts.find((x) => x.id === p.id)!;
      expect(saved).toMatchObject({ title: 'Renamed', description: 'new', tags: ['a'], content: 'second' });
      expect(saved.updated_at > p.updated_at).toBe(true);
      expect(saved.created_at).toBe(p.created_at);
      await expect(dbPrompt(p.id)).resolves.toEqual(saved);
    });

    it('keeps the newest 30 versions, newest first', async () => {
      vi.useFakeTimers({ toFake: ['Date'] });
      const p = prompt({ content: 'text 0' });
      await given([], [p]);
      for (let i = 1; i <= 32; i++) {
        vi.setSystemTime(Date.UTC(2026, 2, 1, 0, 0, i));
        await store().save(p.id, { content: `text ${i}` });
      }
      const versions = await store().getVersions(p.id);
      expect(versions.map((v) => v.content)).toEqual(
        Array.from({ length: 30 }, (_, i) => `text ${31 - i}`),
      );
    });

    it('ignores fields that are not editable and an unknown id', async () => {
      const p = prompt();
      await given([], [p]);
      const sneaky = { title: undefined, id: 'other', use_count: 99 } as unknown as Parameters<
        LibraryStore['save']
      >[1];
      await store().save(p.id, sneaky);
      const row = await dbPrompt(p.id);
      expect(row).toMatchObject({ id: p.id, title: p.title, use_count: 0 });

      const before = store().prompts;
      await store().save('not-in-library', { title: 'x' });
      expect(store().prompts).toBe(before);
    });

    it('a failing version write rejects and leaves the old text in the row and the state', async () => {
      const p = prompt({ content: 'the only copy' });
      await given([], [p]);
      await exec(
        "CREATE TRIGGER fail_versions BEFORE INSERT ON prompt_versions BEGIN SELECT RAISE(ABORT, 'disk is full'); END",
      );
      try {
        const before = store().prompts;
        await expect(store().save(p.id, { content: 'new text', title: 'New title' })).rejects.toMatch(
          /disk is full/,
        );
        await expect(dbPrompt(p.id)).resolves.toMatchObject({ content: 'the only copy', title: p.title });
        expect(store().prompts).toBe(before);
      } finally {
        await exec('DROP TRIGGER fail_versions');
      }
      await store().save(p.id, { content: 'new text' });
      expect((await store().getVersions(p.id)).map((v) => v.content)).toEqual(['the only copy']);
    });
  });

  it('toggleFavorite writes the star alone and keeps updated_at', async () => {
    const p = prompt({ updated_at: '2026-02-05T08:00:00.000Z' });
    await given([], [p]);
    // A sync pull changes the row underneath the page's copy.
    await exec("UPDATE prompts SET title='Pulled', content='pulled text' WHERE id=?", [p.id]);
    const [{ rev: revBefore }] = await sql('SELECT rev FROM prompts WHERE id=?', [p.id]);

    await store().toggleFavorite(p.id);
    const row = await dbPrompt(p.id);
    expect(row).toMatchObject({
      title: 'Pulled',
      content: 'pulled text',
      is_favorite: true,
      updated_at: '2026-02-05T08:00:00.000Z',
    });
    const [{ rev }] = await sql('SELECT rev FROM prompts WHERE id=?', [p.id]);
    expect(rev).toBe(Number(revBefore) + 1); // still a change for sync to push
    expect(store().prompts.find((x) => x.id === p.id)).toMatchObject({
      is_favorite: true,
      updated_at: '2026-02-05T08:00:00.000Z',
    });

    await store().toggleFavorite(p.id);
    await expect(dbPrompt(p.id)).resolves.toMatchObject({ is_favorite: false });
    expect(store().prompts.find((x) => x.id === p.id)?.is_favorite).toBe(false);
  });

  it('remove deletes the row with its versions and clears its selection only', async () => {
    const [a, b] = [prompt(), prompt()];
    await given([], [a, b]);
    await store().save(a.id, { content: 'changed' });
    store().select(a.id);
    await store().remove(a.id);
    expect(store().selectedId).toBeNull();
    expect(store().prompts.some((p) => p.id === a.id)).toBe(false);
    await expect(dbPrompt(a.id)).resolves.toBeUndefined();
    await expect(sql('SELECT id FROM prompt_versions WHERE prompt_id=?', [a.id])).resolves.toEqual([]);

    store().select(b.id);
    await store().remove(a.id); // already gone
    expect(store().selectedId).toBe(b.id);
  });

  it('markUsed counts a use with one stamp; an unknown id writes nothing', async () => {
    const p = prompt({ use_count: 2 });
    await given([], [p]);
    await store().markUsed(p.id);
    const row = store().prompts.find((x) => x.id === p.id)!;
    expect(row.use_count).toBe(3);
    expect(row.last_used_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    await expect(dbPrompt(p.id)).resolves.toEqual(row);

    const execute = vi.spyOn(Database.prototype, 'execute');
    const before = store().prompts;
    await store().markUsed('not-in-library');
    expect(execute).not.toHaveBeenCalled();
    expect(store().prompts).toBe(before);
  });

  describe('folders', () => {
    it('createFolder trims and appends; renameFolder trims and ignores an empty name', async () => {
      const parent = await store().createFolder('  Parent ', null);
      const child = await store().createFolder('Child', parent.id);
      expect(store().folders.slice(-2)).toEqual([parent, child]);
      expect(parent.name).toBe('Parent');
      await expect(store().createFolder('   ', null)).rejects.toThrow('A folder needs a name.');

      await store().renameFolder(child.id, '  Renamed  ');
      await store().renameFolder(child.id, '   ');
      const stored = (await selectFolders()).find((f) => f.id === child.id);
      expect(stored).toEqual({ ...child, name: 'Renamed' });
      expect(store().folders.find((f) => f.id === child.id)).toEqual(stored);
    });

    it('moveFolder refuses its own subtree without writing and moves elsewhere', async () => {
      const top = folder('Top');
      const mid = folder('Mid', top.id);
      const leaf = folder('Leaf', mid.id);
      const other = folder('Other');
      await given([top, mid, leaf, other], []);

      const execute = vi.spyOn(Database.prototype, 'execute');
      for (const target of [top.id, leaf.id]) {
        await expect(store().moveFolder(top.id, target)).resolves.toBe(false);
      }
      expect(execute).not.toHaveBeenCalled();

      await expect(store().moveFolder(mid.id, other.id)).resolves.toBe(true);
      await expect(store().moveFolder(top.id, null)).resolves.toBe(true);
      const rows = await selectFolders();
      expect(rows.find((f) => f.id === mid.id)?.parent_id).toBe(other.id);
      expect(store().folders.find((f) => f.id === mid.id)?.parent_id).toBe(other.id);
    });

    it('deleteFolder moves prompts and subfolders to its parent and shows that folder', async () => {
      const top = folder('Top');
      const mid = folder('Mid', top.id);
      const leaf = folder('Leaf', mid.id);
      const inMid = prompt({ folder_id: mid.id });
      const inLeaf = prompt({ folder_id: leaf.id });
      await given([top, mid, leaf], [inMid, inLeaf]);
      store().setView({ kind: 'folder', id: mid.id });

      await store().deleteFolder(mid.id);
      const expectState = async () => {
        const dbFolders = await selectFolders();
        expect(dbFolders.some((f) => f.id === mid.id)).toBe(false);
        expect(dbFolders.find((f) => f.id === leaf.id)?.parent_id).toBe(top.id);
        expect((await dbPrompt(inMid.id))?.folder_id).toBe(top.id);
        expect((await dbPrompt(inLeaf.id))?.folder_id).toBe(leaf.id);
        expect(store().folders.find((f) => f.id === leaf.id)?.parent_id).toBe(top.id);
        expect(store().prompts.find((p) => p.id === inMid.id)?.folder_id).toBe(top.id);
      };
      await expectState();
      expect(store().view).toEqual({ kind: 'folder', id: top.id });

      // A top-level folder: its children become top level and the view shows everything.
      await store().deleteFolder(top.id);
      expect(store().view).toEqual({ kind: 'all' });
      expect(store().folders.find((f) => f.id === leaf.id)?.parent_id).toBeNull();
      expect(store().prompts.find((p) => p.id === inMid.id)?.folder_id).toBeNull();
      expect((await dbPrompt(inMid.id))?.folder_id).toBeNull();
    });

    it('deleteFolder re-homes to the effective parent: a folder in a loop counts as top level', async () => {
      const a = folder('Loop A');
      const b = folder('Loop B', a.id);
      const c = folder('Under A', a.id);
      const p = prompt({ folder_id: a.id });
      await given([a, b, c], [p]);
      await exec('UPDATE folders SET parent_id=? WHERE id=?', [b.id, a.id]); // A ↔ B
      await store().reload();

      await store().deleteFolder(a.id);
      const rows = await selectFolders();
      expect(rows.find((f) => f.id === b.id)?.parent_id).toBeNull();
      expect(rows.find((f) => f.id === c.id)?.parent_id).toBeNull();
      expect((await dbPrompt(p.id))?.folder_id).toBeNull();
      expect(store().folders.filter((f) => [b.id, c.id].includes(f.id))).toEqual(
        rows.filter((f) => [b.id, c.id].includes(f.id)),
      );

      const execute = vi.spyOn(Database.prototype, 'execute');
      await store().deleteFolder(a.id); // already gone: nothing happens
      expect(execute).not.toHaveBeenCalled();
    });
  });

  it('reload drops a selection and a folder view that no longer exist, keeping the rest', async () => {
    const f = folder('Gone soon');
    const p = prompt();
    await given([f], [p]);
    store().select(p.id);
    store().setView({ kind: 'folder', id: f.id });
    store().setSearch('q');
    store().setSort('title');
    await exec('DELETE FROM prompts WHERE id=?', [p.id]);
    await exec('DELETE FROM folders WHERE id=?', [f.id]);
    await store().reload();
    expect(store()).toMatchObject({
      selectedId: null,
      view: { kind: 'all' },
      searchQuery: 'q',
      sort: 'title',
    });

    const kept = prompt();
    await given([], [kept]);
    store().select(kept.id);
    store().setView({ kind: 'tag', tag: 'x' });
    await store().reload();
    expect(store()).toMatchObject({ selectedId: kept.id, view: { kind: 'tag', tag: 'x' } });
  });

  it('applyImport inserts folders, prompts and at most 30 versions each, then reloads', async () => {
    const parent = folder('Imported');
    const child = folder('Imported child', parent.id);
    const p = prompt({ folder_id: child.id, title: 'Imported prompt' });
    const plan: ImportPlan = {
      folders: [parent, child],
      prompts: [p],
      versions: Array.from({ length: 31 }, (_, i) => ({
        id: uid('v'),
        prompt_id: p.id,
        content: `v${i}`,
        created_at: `2026-01-01T00:00:${String(i).padStart(2, '0')}.000Z`,
      })),
      skipped: 0,
    };
    const progress: Array<[number, number]> = [];
    await store().applyImport(plan, (written, total) => progress.push([written, total]));
    // Rows go in batches: the two folders, the prompt, the 31 versions.
    expect(progress).toEqual([
      [2, 34],
      [3, 34],
      [34, 34],
    ]);
    expect(store().prompts.find((x) => x.id === p.id)).toEqual(p);
    expect(store().folders.filter((f) => f.id === parent.id || f.id === child.id)).toHaveLength(2);
    const versions = await store().getVersions(p.id);
    expect(versions).toHaveLength(30);
    expect(versions.at(-1)?.content).toBe('v1');
  });

  describe('lists', () => {
    type Case = [string, () => Promise<unknown>, { prompts: boolean; folders: boolean }];
    const both = { prompts: true, folders: true };
    const promptsOnly = { prompts: true, folders: false };
    const foldersOnly = { prompts: false, folders: true };
    let p: PromptRow;
    let f: FolderRow;
    beforeEach(async () => {
      p = prompt();
      f = folder('Listed');
      await given([f], [p]);
    });

    it.each<Case>([
      ['load', () => store().load(), both],
      ['reload', () => store().reload(), both],
      ['create', () => store().create(), promptsOnly],
      ['fork', () => store().fork({ title: 't', content: '', tags: [], description: '' }), promptsOnly],
      ['save', () => store().save(p.id, { title: 'x' }), promptsOnly],
      ['remove', () => store().remove(p.id), promptsOnly],
      ['toggleFavorite', () => store().toggleFavorite(p.id), promptsOnly],
      ['markUsed', () => store().markUsed(p.id), promptsOnly],
      ['createFolder', () => store().createFolder('n', null), foldersOnly],
      ['renameFolder', () => store().renameFolder(f.id, 'm'), foldersOnly],
      ['moveFolder', () => store().moveFolder(f.id, null), foldersOnly],
      ['deleteFolder', () => store().deleteFolder(f.id), both],
      ['applyImport', () => store().applyImport({ folders: [], prompts: [prompt()], versions: [], skipped: 0 }), both],
    ])('%s replaces the lists it changes with new ones', async (_, action, changed) => {
      const before = store();
      const seen: Array<[LibraryStore, LibraryStore]> = [];
      const stop = useLibraryStore.subscribe((next, prev) => seen.push([next, prev]));
      await action();
      stop();
      const after = store();
      expect(after.prompts !== before.prompts).toBe(changed.prompts);
      expect(after.folders !== before.folders).toBe(changed.folders);
      expect(seen.length).toBeGreaterThan(0);
      expect(seen[0][1].prompts).toBe(before.prompts);
    });

    it('the setters leave both lists as they are', () => {
      const { prompts, folders } = store();
      store().select(p.id);
      store().setSearch('s');
      store().setView({ kind: 'recent' });
      store().setSort('used');
      expect(store().prompts).toBe(prompts);
      expect(store().folders).toBe(folders);
    });
  });
});
