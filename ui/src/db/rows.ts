import type { SqlRow } from './database';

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

/** A `prompts` row as the page holds it: tags parsed, the flag a boolean, the count a number. */
export function decodePromptRow(row: SqlRow): PromptRow {
  const { tags_json, is_favorite, use_count, ...rest } = row;
  return {
    ...rest,
    tags: decodeTags(row.id, tags_json),
    is_favorite: is_favorite != null && Number(is_favorite) !== 0,
    use_count: use_count == null ? 0 : Number(use_count),
  } as PromptRow;
}

/** "(?, ?), (?, ?)": the value list of a multi-row insert. */
export function valueRows(rows: number, columns: number): string {
  const row = `(${Array(columns).fill('?').join(', ')})`;
  return Array(rows).fill(row).join(', ');
}
