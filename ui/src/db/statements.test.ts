import { describe, expect, it, vi } from 'vitest';
import { hostExecutable, setupHost } from '../test/host';
import { samplePrompt } from './testRows';
import {
  bumpPromptUse,
  deleteFolderRehoming,
  deletePrompt,
  insertFolder,
  insertPrompt,
  insertVersion,
  libraryCounts,
  openLibraryDb,
  selectAllVersions,
  selectFolders,
  selectPrompts,
  selectVersions,
  stampChangeTime,
  updateFolderName,
  updateFolderParent,
  updatePrompt,
  type FolderRow,
} from '.';

// Tests of one file share one library and run in order; each uses its own ids.

const prompt = samplePrompt;

function folder(id: string, name: string, parent_id: string | null = null): FolderRow {
  return { id, name, parent_id, created_at: '2026-02-01T10:00:00.000Z' };
}

async function raw(query: string, values: (string | number | null)[] = []) {
  return (await openLibraryDb()).select<Record<string, unknown>>(query, values);
}

async function rawOne(query: string, values: (string | number | null)[] = []) {
  return (await raw(query, values))[0];
}

describe.skipIf(!hostExecutable())('library statements against the real schema', () => {
  setupHost();

  it('opens the library with foreign keys on and no warning; an empty library counts 0, 0, 0', async () => {
    const error = vi.spyOn(console, 'error');
    await expect(libraryCounts()).resolves.toEqual({ prompts: 0, runs: 0, folders: 0 });
    expect(error).not.toHaveBeenCalled();
    await expect(rawOne('PRAGMA foreign_keys')).resolves.toEqual({ foreign_keys: 1 });
  });

  it('inserts prompts and reads them back decoded, newest save first', async () => {
    await insertFolder(folder('f-ins', 'Inserted'));
    await insertPrompt(
      prompt('p-old', { updated_at: '2026-02-01T10:00:00.000Z', tags: ['example', 'writing'] }),
    );
    await insertPrompt(
      prompt('p-new', {
        updated_at: '2026-02-03T10:00:00.000Z',
        folder_id: 'f-ins',
        is_favorite: true,
        use_count: 4,
        last_used_at: '2026-02-02T00:00:00.000Z',
        description: 'd',
      }),
    );

    const stored = await rawOne(
      'SELECT tags_json, is_favorite, rev, synced_rev, modified_at FROM prompts WHERE id=?',
      ['p-old'],
    );
    expect(stored).toMatchObject({
      tags_json: '["example","writing"]',
      is_favorite: 0,
      rev: 2,
      synced_rev: 0,
    });
    expect(stored.modified_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);

    const prompts = await selectPrompts();
    expect(prompts.map((p) => p.id)).toEqual(['p-new', 'p-old']);
    expect(prompts[0]).toStrictEqual(
      prompt('p-new', {
        updated_at: '2026-02-03T10:00:00.000Z',
        folder_id: 'f-ins',
        is_favorite: true,
        use_count: 4,
        last_used_at: '2026-02-02T00:00:00.000Z',
        description: 'd',
      }),
    );
    expect(prompts[1].tags).toEqual(['example', 'writing']);
  });

  it('decodes a row whose tags text is empty; unreadable tags fail the whole read', async () => {
    await insertPrompt(prompt('p-tags'));
    const db = await openLibraryDb();
    await db.execute("UPDATE prompts SET tags_json='' WHERE id=?", ['p-tags']);
    const decoded = (await selectPrompts()).find((p) => p.id === 'p-tags');
    expect(decoded?.tags).toEqual([]);

    await db.execute("UPDATE prompts SET tags_json='[oops' WHERE id=?", ['p-tags']);
    await expect(selectPrompts()).rejects.toThrow(
      "The tags of prompt p-tags aren't a JSON list of text.",
    );
    await deletePrompt('p-tags');
  });

  it('a failing statement rejects with the database error and writes nothing', async () => {
    await expect(insertPrompt(prompt('p-old'))).rejects.toMatch(/UNIQUE constraint failed/);
    await expect(insertPrompt(prompt('p-orphan', { folder_id: 'no-such-folder' }))).rejects.toMatch(
      /FOREIGN KEY constraint failed/,
    );
    await expect(
      rawOne('SELECT COUNT(*) AS n FROM prompts WHERE id=?', ['p-orphan']),
    ).resolves.toEqual({ n: 0 });
  });

  it('updatePrompt writes the editable columns and the save time only', async () => {
    await insertPrompt(prompt('p-upd', { use_count: 2, last_used_at: '2026-02-01T11:00:00.000Z' }));
    await insertFolder(folder('f-upd', 'Upd'));
    await updatePrompt(
      prompt('p-upd', {
        title: 'New title',
        content: 'New content',
        folder_id: 'f-upd',
        tags: ['a', 'b c'],
        description: 'New description',
        is_favorite: true,
        updated_at: '2026-03-01T00:00:00.000Z',
        // Not the editor's to change:
        use_count: 99,
        last_used_at: null,
        created_at: '1999-01-01T00:00:00.000Z',
      }),
    );
    const row = (await selectPrompts()).find((p) => p.id === 'p-upd');
    expect(row).toStrictEqual(
      prompt('p-upd', {
        title: 'New title',
        content: 'New content',
        folder_id: 'f-upd',
        tags: ['a', 'b c'],
        description: 'New description',
        is_favorite: true,
        updated_at: '2026-03-01T00:00:00.000Z',
        use_count: 2,
        last_used_at: '2026-02-01T11:00:00.000Z',
      }),
    );
    await expect(
      rawOne('SELECT tags_json, rev FROM prompts WHERE id=?', ['p-upd']),
    ).resolves.toEqual({ tags_json: '["a","b c"]', rev: 3 });
  });

  it('bumpPromptUse counts one use and stamps the time', async () => {
    await insertPrompt(prompt('p-use', { use_count: 5 }));
    await bumpPromptUse('p-use', '2026-04-01T00:00:00.000Z');
    const row = (await selectPrompts()).find((p) => p.id === 'p-use');
    expect(row).toMatchObject({ use_count: 6, last_used_at: '2026-04-01T00:00:00.000Z' });
  });

  it('stampChangeTime sets the change time without counting a change', async () => {
    await insertPrompt(prompt('p-stamp'));
    await insertFolder(folder('f-stamp', 'Stamp'));
    await stampChangeTime(['p-stamp'], ['f-stamp'], '2026-01-01T00:00:00.000Z');
    const rows = await raw(
      "SELECT modified_at, rev FROM prompts WHERE id='p-stamp' UNION ALL SELECT modified_at, rev FROM folders WHERE id='f-stamp'",
    );
    expect(rows).toEqual([
      { modified_at: '2026-01-01T00:00:00.000Z', rev: 2 },
      { modified_at: '2026-01-01T00:00:00.000Z', rev: 2 },
    ]);
  });

  it('selectFolders reads every folder in the database text order of names', async () => {
    await insertFolder(folder('f-a', 'alpha'));
    await insertFolder(folder('f-z', 'Zeta', 'f-a'));
    const folders = await selectFolders();
    const names = folders.map((f) => f.name);
    expect(names.indexOf('Zeta')).toBeLessThan(names.indexOf('alpha')); // upper case first
    expect(folders.find((f) => f.id === 'f-z')).toStrictEqual(folder('f-z', 'Zeta', 'f-a'));
  });

  it('renames and moves folders', async () => {
    await insertFolder(folder('f-mv', 'Before'));
    await updateFolderName('f-mv', 'After');
    await updateFolderParent('f-mv', 'f-a');
    expect((await selectFolders()).find((f) => f.id === 'f-mv')).toMatchObject({
      name: 'After',
      parent_id: 'f-a',
    });
    await updateFolderParent('f-mv', null);
    expect((await selectFolders()).find((f) => f.id === 'f-mv')?.parent_id).toBeNull();
  });

  it('deleteFolderRehoming moves prompts and child folders to the new home, then deletes', async () => {
    await insertFolder(folder('home', 'Home'));
    await insertFolder(folder('doomed', 'Doomed', 'home'));
    await insertFolder(folder('kid', 'Kid', 'doomed'));
    await insertPrompt(prompt('p-in-doomed', { folder_id: 'doomed' }));

    await deleteFolderRehoming('doomed', 'home');
    const folders = await selectFolders();
    expect(folders.find((f) => f.id === 'doomed')).toBeUndefined();
    expect(folders.find((f) => f.id === 'kid')?.parent_id).toBe('home');
    expect((await selectPrompts()).find((p) => p.id === 'p-in-doomed')?.folder_id).toBe('home');

    await deleteFolderRehoming('home', null);
    expect((await selectFolders()).find((f) => f.id === 'kid')?.parent_id).toBeNull();
    expect((await selectPrompts()).find((p) => p.id === 'p-in-doomed')?.folder_id).toBeNull();
  });

  it('insertVersion keeps the newest 30 versions of a prompt', async () => {
    await insertPrompt(prompt('p-ver'));
    await insertPrompt(prompt('p-other'));
    await insertVersion({
      id: 'other-v',
      prompt_id: 'p-other',
      content: 'x',
      created_at: '2026-01-01T00:00:00.000Z',
    });
    // Inserted in shuffled time order, so the pruning must go by created_at.
    const minutes = Array.from({ length: 31 }, (_, i) => (i * 17) % 31);
    for (const m of minutes) {
      await insertVersion({
        id: `v${m}`,
        prompt_id: 'p-ver',
        content: `text ${m}`,
        created_at: `2026-05-01T10:${String(m).padStart(2, '0')}:00.000Z`,
      });
    }
    const versions = await selectVersions('p-ver');
    expect(versions).toHaveLength(30);
    expect(versions.map((v) => v.id)).toEqual(Array.from({ length: 30 }, (_, i) => `v${30 - i}`));
    expect(versions[0]).toMatchObject({
      id: 'v30',
      prompt_id: 'p-ver',
      content: 'text 30',
      created_at: '2026-05-01T10:30:00.000Z',
      synced: 0,
    });
    // The newest insert of all can itself be the one pruned when it is the oldest.
    await insertVersion({
      id: 'ancient',
      prompt_id: 'p-ver',
      content: 'a',
      created_at: '2020-01-01T00:00:00.000Z',
    });
    expect((await selectVersions('p-ver')).map((v) => v.id)).not.toContain('ancient');

    const all = await selectAllVersions();
    expect(all[0].id).toBe('other-v');
    expect(all.map((v) => v.created_at)).toEqual([...all.map((v) => v.created_at)].sort());
    expect(all).toHaveLength(31);
  });

  it('deleting a prompt takes its versions with it; counts include runs', async () => {
    const db = await openLibraryDb();
    await db.execute('INSERT INTO runs (id, prompt_id, created_at) VALUES (?, ?, ?)', [
      'r1',
      'p-other',
      '2026-01-01T00:00:00.000Z',
    ]);
    const before = await libraryCounts();
    await deletePrompt('p-other');
    expect(await selectVersions('p-other')).toEqual([]);
    expect(await libraryCounts()).toEqual({
      prompts: before.prompts - 1,
      runs: before.runs - 1,
      folders: before.folders,
    });
    expect(before.runs).toBe(1);
  });
});
