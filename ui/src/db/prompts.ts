import type { SqlRow } from './database';
import { openLibraryDb } from './openLibraryDb';
import { decodePromptColumns, decodePromptRow, PROMPT_COLUMNS, valueRows, type PromptRow } from './rows';

/** The order of `selectPrompts`: newest save first, equal times in the order they were written. */
export const PROMPTS_ORDER = 'updated_at DESC, rowid';

/** Rows per piece of `selectPrompts`, about. */
export const PROMPT_PIECE_ROWS = 1_000;
const MAX_PIECES = 64;

// Rowids as text: a rowid may be beyond the integers a page number holds exactly.
const ORDER_QUERY = `SELECT CAST(rowid AS TEXT) AS r FROM prompts ORDER BY ${PROMPTS_ORDER}`;
const PIECE_QUERY = `SELECT CAST(rowid AS TEXT) AS piece_rowid, ${PROMPT_COLUMNS} FROM prompts WHERE rowid BETWEEN ? AND ?`;

const PIECE_SKIP: ReadonlySet<string> = new Set(['piece_rowid', 'tags_json', 'is_favorite', 'use_count']);

function decodePieceRow(raw: SqlRow): [string, PromptRow] {
  return [String(raw.piece_rowid), decodePromptColumns(raw, PIECE_SKIP)];
}

/**
 * Every prompt, newest save first. A large library is read in pieces, all asked for at once: the
 * order (a sort of small records) and each range of rowids, so the native side writes one piece
 * while the page reads another and no single answer holds the whole library. The order places the
 * rows: a prompt added or deleted meanwhile is left out.
 */
export async function selectPrompts(): Promise<PromptRow[]> {
  const db = await openLibraryDb();
  const [span] = await db.select<{ lo: unknown; hi: unknown }>(
    'SELECT min(rowid) AS lo, max(rowid) AS hi FROM prompts',
  );
  const lo = span?.lo;
  const hi = span?.hi;
  if (lo == null || hi == null) return [];
  if (!Number.isSafeInteger(lo) || !Number.isSafeInteger(hi)) {
    const rows = await db.select(`SELECT ${PROMPT_COLUMNS} FROM prompts ORDER BY ${PROMPTS_ORDER}`);
    return rows.map(decodePromptRow);
  }
  const order = db.select<{ r: string }>(ORDER_QUERY);
  const [first, last] = [lo as number, hi as number];
  const width = Math.max(PROMPT_PIECE_ROWS, Math.ceil((last - first + 1) / MAX_PIECES));
  const pieces: Promise<[string, PromptRow][]>[] = [];
  for (let from = first; from <= last; from += width) {
    const to = Math.min(last, from + width - 1);
    pieces.push(db.select(PIECE_QUERY, [from, to]).then((rows) => rows.map(decodePieceRow)));
  }
  const [ranked, read] = await Promise.all([order, Promise.all(pieces)]);
  const byRowid = new Map<string, PromptRow>();
  for (const piece of read) for (const [rowid, row] of piece) byRowid.set(rowid, row);
  const out: PromptRow[] = [];
  for (const { r } of ranked) {
    const row = byRowid.get(r);
    if (row) out.push(row);
  }
  return out;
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
