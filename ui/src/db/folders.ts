import { openLibraryDb } from './openLibraryDb';
import { valueRows, type FolderRow } from './rows';

/** In the database's own text order of names; the folder tree sorts again for display. */
export async function selectFolders(): Promise<FolderRow[]> {
  const db = await openLibraryDb();
  return db.select<FolderRow>('SELECT id, name, parent_id, created_at FROM folders ORDER BY name');
}

export function insertFolder(f: FolderRow): Promise<void> {
  return insertFolders([f]);
}

/** Several folders in one statement, parents before children. */
export async function insertFolders(rows: readonly FolderRow[]): Promise<void> {
  const db = await openLibraryDb();
  await db.execute(
    `INSERT INTO folders (id, name, parent_id, created_at) VALUES ${valueRows(rows.length, 4)}`,
    rows.flatMap((f) => [f.id, f.name, f.parent_id ?? null, f.created_at]),
  );
}

export async function updateFolderName(id: string, name: string): Promise<void> {
  const db = await openLibraryDb();
  await db.execute('UPDATE folders SET name=? WHERE id=?', [name, id]);
}

export async function updateFolderParent(id: string, parentId: string | null): Promise<void> {
  const db = await openLibraryDb();
  await db.execute('UPDATE folders SET parent_id=? WHERE id=?', [parentId ?? null, id]);
}

/**
 * Moves the folder's prompts and child folders to `newHome` before deleting the row, so nothing
 * depends on the schema's SET NULL. Each statement stands alone: a failure leaves the earlier
 * moves done.
 */
export async function deleteFolderRehoming(id: string, newHome: string | null): Promise<void> {
  const db = await openLibraryDb();
  await db.execute('UPDATE prompts SET folder_id=? WHERE folder_id=?', [newHome ?? null, id]);
  await db.execute('UPDATE folders SET parent_id=? WHERE parent_id=?', [newHome ?? null, id]);
  await db.execute('DELETE FROM folders WHERE id=?', [id]);
}
