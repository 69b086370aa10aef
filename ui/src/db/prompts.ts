import { Database, type SqlRow } from './database';
import { LIBRARY_CONNECTION, openLibraryDb } from './openLibraryDb';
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

interface PieceRow {
  rowid: string;
  /** The rowid as a number (safe integers where pieces are read). */
  n: number;
  row: PromptRow;
  /** The save time holds a surrogate pair, so `<` would not order it as SQLite does. */
  pairs: boolean;
}

const SURROGATE = /[\ud800-\udfff]/;

function decodePieceRow(raw: SqlRow): PieceRow {
  const row = decodePromptColumns(raw, PIECE_SKIP);
  const rowid = String(raw.piece_rowid);
  const pairs = typeof row.updated_at === 'string' && SURROGATE.test(row.updated_at);
  return { rowid, n: Number(rowid), row, pairs };
}

/**
 * SQLite's order of two texts (their UTF-8 bytes, so by code point), where `<` compares UTF-16
 * units: a character above U+FFFF, a surrogate pair here, sorts after U+E000–U+FFFF.
 */
function compareTexts(a: string, b: string): number {
  const n = Math.min(a.length, b.length);
  let i = 0;
  while (i < n && a.charCodeAt(i) === b.charCodeAt(i)) i++;
  if (i === n) return a.length - b.length;
  const x = a.charCodeAt(i);
  const y = b.charCodeAt(i);
  const pairX = x >= 0xd800 && x <= 0xdfff;
  const pairY = y >= 0xd800 && y <= 0xdfff;
  if (pairX !== pairY && (pairX ? y >= 0xe000 : x >= 0xe000)) return pairX ? 1 : -1;
  return x - y;
}

// PROMPTS_ORDER: newer save first, then the lower rowid. The engine's own comparison where no
// surrogate pair can make it differ: it is many times quicker than a loop over the characters.
function compareRows(a: PieceRow, b: PieceRow): number {
  const x = a.row.updated_at;
  const y = b.row.updated_at;
  if (x === y) return a.n - b.n;
  if (a.pairs || b.pairs) return compareTexts(y, x);
  return x < y ? 1 : -1;
}
const before = (a: PieceRow, b: PieceRow) => compareRows(a, b) < 0;

function merge(a: PieceRow[], b: PieceRow[]): PieceRow[] {
  const out: PieceRow[] = new Array(a.length + b.length);
  let i = 0;
  let j = 0;
  let k = 0;
  while (i < a.length && j < b.length) out[k++] = before(b[j], a[i]) ? b[j++] : a[i++];
  while (i < a.length) out[k++] = a[i++];
  while (j < b.length) out[k++] = b[j++];
  return out;
}

// A save time the page can't order as SQLite does: not text, or text repaired from bytes that
// were not UTF-8 (their order went with them).
const unorderable = (p: PieceRow) =>
  typeof p.row.updated_at !== 'string' || p.row.updated_at.includes('\ufffd');

/** The rowids of the library's prompts, lowest and highest, as the last read found them. */
interface Span {
  lo: number;
  hi: number;
}

const SPAN_KEY = 'vespra.promptSpan';

function rememberedSpan(): Span | null {
  try {
    const span: unknown = JSON.parse(localStorage.getItem(SPAN_KEY) ?? 'null');
    if (typeof span !== 'object' || span === null) return null;
    const { lo, hi } = span as Record<string, unknown>;
    return Number.isSafeInteger(lo) && Number.isSafeInteger(hi) && (lo as number) <= (hi as number)
      ? { lo: lo as number, hi: hi as number }
      : null;
  } catch {
    return null;
  }
}

function rememberSpan(span: Span | null): void {
  try {
    if (span) localStorage.setItem(SPAN_KEY, JSON.stringify(span));
    else localStorage.removeItem(SPAN_KEY);
  } catch {
    // Only a head start for the next read is lost.
  }
}

const pieceWidth = ({ lo, hi }: Span) =>
  Math.max(PROMPT_PIECE_ROWS, Math.ceil((hi - lo + 1) / MAX_PIECES));

// Asks for the rows of [from, to] in pieces of `width`, each put in order as it comes (SQLite
// would sort whole rows, texts and all); an unorderable one is ordered again by the database.
function readPieces(db: Database, from: number, to: number, width: number): Promise<PieceRow[]>[] {
  const pieces: Promise<PieceRow[]>[] = [];
  for (let at = from; at <= to; at += width) {
    const end = Math.min(to, at + width - 1);
    pieces.push(
      db.selectPacked(PIECE_QUERY, [at, end]).then((rows) => rows.map(decodePieceRow).sort(compareRows)),
    );
  }
  return pieces;
}

/**
 * Every prompt, newest save first. A large library is read in pieces, all asked for at once, each
 * a range of rowids, so the native side writes one piece while the page reads another and no
 * single answer holds the whole library; the page puts each piece in order and merges them. Should
 * a save time be one the page can't order (see `unorderable`), the order comes from the database.
 *
 * The pieces of the rowids the last read found go out at once, right behind the library's load
 * (the native side holds them until it is open); the present rowids, once known, only add the
 * pieces that those leave out.
 */
export async function selectPrompts(): Promise<PromptRow[]> {
  const opened = openLibraryDb();
  let guess = rememberedSpan();
  let early = guess ? readPieces(new Database(LIBRARY_CONNECTION), guess.lo, guess.hi, pieceWidth(guess)) : [];
  // Read or not, none may go unhandled should the load fail.
  for (const piece of early) piece.catch(() => {});
  const db = await opened;
  if (db.path !== LIBRARY_CONNECTION) [guess, early] = [null, []];
  const [span] = await db.select<{ lo: unknown; hi: unknown }>(
    'SELECT min(rowid) AS lo, max(rowid) AS hi FROM prompts',
  );
  const lo = span?.lo;
  const hi = span?.hi;
  if (lo == null || hi == null) {
    rememberSpan(null);
    return [];
  }
  if (!Number.isSafeInteger(lo) || !Number.isSafeInteger(hi)) {
    rememberSpan(null);
    const rows = await db.select(`SELECT ${PROMPT_COLUMNS} FROM prompts ORDER BY ${PROMPTS_ORDER}`);
    return rows.map(decodePromptRow);
  }
  const now: Span = { lo: lo as number, hi: hi as number };
  rememberSpan(now);
  const width = pieceWidth(now);
  const pieces = [...early];
  if (!guess) {
    pieces.push(...readPieces(db, now.lo, now.hi, width));
  } else {
    // What the early pieces leave out: below and above the rowids they covered.
    if (now.lo < guess.lo) pieces.push(...readPieces(db, now.lo, Math.min(now.hi, guess.lo - 1), width));
    if (now.hi > guess.hi) pieces.push(...readPieces(db, Math.max(now.lo, guess.hi + 1), now.hi, width));
  }
  let read = await Promise.all(pieces);
  if (read.some((piece) => piece.some(unorderable))) return inDatabaseOrder(read.flat(), db);
  while (read.length > 1) {
    const merged: PieceRow[][] = [];
    for (let i = 0; i < read.length; i += 2) {
      merged.push(i + 1 < read.length ? merge(read[i], read[i + 1]) : read[i]);
    }
    read = merged;
  }
  return (read[0] ?? []).map((p) => p.row);
}

async function inDatabaseOrder(rows: PieceRow[], db: Database): Promise<PromptRow[]> {
  const ranked = await db.select<{ r: string }>(ORDER_QUERY);
  const byRowid = new Map<string, PromptRow>();
  for (const { rowid, row } of rows) byRowid.set(rowid, row);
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
