import { openLibraryDb } from './openLibraryDb';
import { valueRows, type LibraryCounts, type VersionRow } from './rows';

export const MAX_VERSIONS = 30;

export async function libraryCounts(): Promise<LibraryCounts> {
  const db = await openLibraryDb();
  const rows = await db.select<Partial<LibraryCounts>>(
    'SELECT (SELECT COUNT(*) FROM prompts) AS prompts, (SELECT COUNT(*) FROM runs) AS runs, (SELECT COUNT(*) FROM folders) AS folders',
  );
  const row = rows[0];
  return {
    prompts: Number(row?.prompts ?? 0),
    runs: Number(row?.runs ?? 0),
    folders: Number(row?.folders ?? 0),
  };
}

/** Inserts the version, then keeps only the prompt's newest 30 by `created_at`. */
export async function insertVersion(v: VersionRow): Promise<void> {
  await insertVersions([v]);
  await keepNewestVersions(v.prompt_id);
}

/** Several versions in one statement, without the limit: `keepNewestVersions` applies it. */
export async function insertVersions(rows: readonly VersionRow[]): Promise<void> {
  const db = await openLibraryDb();
  await db.execute(
    `INSERT INTO prompt_versions (id, prompt_id, content, created_at) VALUES ${valueRows(rows.length, 4)}`,
    rows.flatMap((v) => [v.id, v.prompt_id, v.content, v.created_at]),
  );
}

/** Deletes the prompt's versions beyond its newest 30 by `created_at`. */
export async function keepNewestVersions(promptId: string): Promise<void> {
  const db = await openLibraryDb();
  await db.execute(
    `DELETE FROM prompt_versions WHERE prompt_id=? AND id NOT IN (SELECT id FROM prompt_versions WHERE prompt_id=? ORDER BY created_at DESC LIMIT ${MAX_VERSIONS})`,
    [promptId, promptId],
  );
}

/** Every version of every prompt, oldest first. */
export async function selectAllVersions(): Promise<VersionRow[]> {
  const db = await openLibraryDb();
  return db.select<VersionRow>('SELECT * FROM prompt_versions ORDER BY created_at');
}

/** One prompt's versions, newest first. */
export async function selectVersions(promptId: string): Promise<VersionRow[]> {
  const db = await openLibraryDb();
  return db.select<VersionRow>(
    'SELECT * FROM prompt_versions WHERE prompt_id=? ORDER BY created_at DESC',
    [promptId],
  );
}
