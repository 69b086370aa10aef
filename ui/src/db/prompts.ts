import { openLibraryDb } from './openLibraryDb';
import { decodePromptRow, PROMPT_COLUMNS, valueRows, type PromptRow } from './rows';

/** The order of `selectPrompts`: newest save first, equal times in the order they were written. */
export const PROMPTS_ORDER = 'updated_at DESC, rowid';

/** Rows per piece of `selectPrompts`. */
export const PROMPT_PIECE_ROWS = 1_000;

const PIECE_COLUMNS = PROMPT_COLUMNS.split(', ')
  .map((column) => `p.${column}`)
  .join(', ');

// The rows of the listed rowids, in the list's order (CROSS JOIN keeps json_each the outer loop).
const PIECE_QUERY = `SELECT ${PIECE_COLUMNS} FROM json_each(?) AS j CROSS JOIN prompts AS p ON p.rowid = CAST(j.value AS INTEGER)`;

/**
 * Every prompt, newest save first. A large library is read in pieces, all asked for at once: the
 * order first (a sort of small records), then each piece's rows by rowid, so the native side writes
 * one piece while the page reads another and no single answer holds the whole library. A prompt
 * deleted meanwhile is left out; one saved meanwhile keeps its earlier place until the next read.
 */
export async function selectPrompts(): Promise<PromptRow[]> {
  const db = await openLibraryDb();
  // As text: a rowid may be beyond the integers a page number holds exactly.
  const order = await db.select<{ r: string }>(
    `SELECT CAST(rowid AS TEXT) AS r FROM prompts ORDER BY ${PROMPTS_ORDER}`,
  );
  const pieces: Promise<PromptRow[]>[] = [];
  for (let at = 0; at < order.length; at += PROMPT_PIECE_ROWS) {
    const rowids = order.slice(at, at + PROMPT_PIECE_ROWS).map((o) => o.r);
    pieces.push(
      db.select(PIECE_QUERY, [JSON.stringify(rowids)]).then((rows) => rows.map(decodePromptRow)),
    );
  }
  return (await Promise.all(pieces)).flat();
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
