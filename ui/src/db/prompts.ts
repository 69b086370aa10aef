import { openLibraryDb } from './openLibraryDb';
import { decodePromptRow, PROMPT_COLUMNS, valueRows, type PromptRow } from './rows';

export async function selectPrompts(): Promise<PromptRow[]> {
  const db = await openLibraryDb();
  const rows = await db.select(`SELECT ${PROMPT_COLUMNS} FROM prompts ORDER BY updated_at DESC`);
  return rows.map(decodePromptRow);
}

export function insertPrompt(p: PromptRow): Promise<void> {
  return insertPrompts([p]);
}

/** Several prompts in one statement (an import's batch); all of them or, on a failure, none. */
export async function insertPrompts(rows: readonly PromptRow[]): Promise<void> {
  const db = await openLibraryDb();
  await db.execute(
    `INSERT INTO prompts (${PROMPT_COLUMNS}) VALUES ${valueRows(rows.length, 11)}`,
    rows.flatMap((p) => [
      p.id,
      p.title,
      p.content,
      p.folder_id ?? null,
      JSON.stringify(p.tags),
      p.description,
      p.is_favorite ? 1 : 0,
      p.use_count,
      p.last_used_at ?? null,
      p.created_at,
      p.updated_at,
    ]),
  );
}

/** Writes the user-editable columns and the save time; use counts and `created_at` stay. */
export async function updatePrompt(p: PromptRow): Promise<void> {
  const db = await openLibraryDb();
  await db.execute(
    'UPDATE prompts SET title=?, content=?, folder_id=?, tags_json=?, description=?, is_favorite=?, updated_at=? WHERE id=?',
    [
      p.title,
      p.content,
      p.folder_id ?? null,
      JSON.stringify(p.tags),
      p.description,
      p.is_favorite ? 1 : 0,
      p.updated_at,
      p.id,
    ],
  );
}

/**
 * Writes the star alone: the rest of the row may have changed underneath (a sync pull), and
 * starring is not an edit, so `updated_at` stays.
 */
export async function updatePromptFavorite(id: string, isFavorite: boolean): Promise<void> {
  const db = await openLibraryDb();
  await db.execute('UPDATE prompts SET is_favorite=? WHERE id=?', [isFavorite ? 1 : 0, id]);
}

export async function bumpPromptUse(id: string, time: string): Promise<void> {
  const db = await openLibraryDb();
  await db.execute('UPDATE prompts SET use_count = use_count + 1, last_used_at = ? WHERE id = ?', [
    time,
    id,
  ]);
}

/**
 * Gives rows a chosen change time. Setting `modified_at` itself keeps the update trigger from
 * counting this as an edit.
 */
export async function stampChangeTime(
  promptIds: readonly string[],
  folderIds: readonly string[],
  stamp: string,
): Promise<void> {
  const db = await openLibraryDb();
  for (const id of promptIds) {
    await db.execute('UPDATE prompts SET modified_at=? WHERE id=?', [stamp, id]);
  }
  for (const id of folderIds) {
    await db.execute('UPDATE folders SET modified_at=? WHERE id=?', [stamp, id]);
  }
}

/** The schema deletes the prompt's versions and runs with it. */
export async function deletePrompt(id: string): Promise<void> {
  const db = await openLibraryDb();
  await db.execute('DELETE FROM prompts WHERE id=?', [id]);
}
