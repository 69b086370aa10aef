import { setColumn, type SqlRow } from './database';

export interface PromptRow {
  id: string;
  title: string;
  content: string;
  folder_id: string | null;
  tags: string[];
  description: string;
  is_favorite: boolean;
  use_count: number;
  last_used_at: string | null;
  created_at: string;
  updated_at: string;
}

export interface FolderRow {
  id: string;
  name: string;
  parent_id: string | null;
  created_at: string;
}

export interface VersionRow {
  id: string;
  prompt_id: string;
  content: string;
  created_at: string;
  /** Present on rows read with all columns; the page ignores it. */
  synced?: number;
}

export interface LibraryCounts {
  prompts: number;
  runs: number;
  folders: number;
}

export const PROMPT_COLUMNS =
  'id, title, content, folder_id, tags_json, description, is_favorite, use_count, last_used_at, created_at, updated_at';

function decodeTags(id: unknown, text: unknown): string[] {
  const source = typeof text === 'string' && text !== '' ? text : '[]';
  let tags: unknown;
  try {
    tags = JSON.parse(source);
  } catch {
    tags = undefined;
  }
  // Views call string methods on every tag, so a wrong shape fails here with a sentence.
  if (!Array.isArray(tags) || !tags.every((tag) => typeof tag === 'string')) {
    throw new Error(`The tags of prompt ${String(id)} aren't a JSON list of text.`);
  }
  return tags;
}

const DECODED_COLUMNS: ReadonlySet<string> = new Set(['tags_json', 'is_favorite', 'use_count']);

/**
 * `row`'s columns in their order, less those in `skip`. A plain loop: object rest and spread take
 * a generic path that costs about twice as much over a library of rows.
 */
function copyColumns(row: SqlRow, skip: ReadonlySet<string>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(row)) {
    if (!skip.has(key)) setColumn(out, key, row[key]);
  }
  return out;
}

/** `decodePromptRow` that also leaves out other columns: `skip` names those and the three it decodes. */
export function decodePromptColumns(row: SqlRow, skip: ReadonlySet<string> = DECODED_COLUMNS): PromptRow {
  const out = copyColumns(row, skip);
  out.tags = decodeTags(row.id, row.tags_json);
  out.is_favorite = row.is_favorite != null && Number(row.is_favorite) !== 0;
  out.use_count = row.use_count == null ? 0 : Number(row.use_count);
  return out as unknown as PromptRow;
}

/** A `prompts` row as the page holds it: tags parsed, the flag a boolean, the count a number. */
export function decodePromptRow(row: SqlRow): PromptRow {
  return decodePromptColumns(row);
}

/** "(?, ?), (?, ?)": the value list of a multi-row insert. */
export function valueRows(rows: number, columns: number): string {
  const row = `(${Array(columns).fill('?').join(', ')})`;
  return Array(rows).fill(row).join(', ');
}
