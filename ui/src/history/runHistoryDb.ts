import { openLibraryDb, type SqlRow } from '../db';
import type { ModelResult, Params } from '../models/records';

/** A stored run as the page holds it; one `runs` row. */
export interface RunRecord {
  id: string;
  prompt_id: string | null;
  prompt_title: string;
  filled_prompt: string;
  variables: Record<string, string>;
  params: Params;
  results: ModelResult[];
  created_at: string;
}

/** A row that could not be read, and why. */
export interface UnreadableRun {
  id: string;
  reason: string;
}

export interface RunsRead {
  runs: RunRecord[];
  unreadable: UnreadableRun[];
}

export const DEFAULT_RUN_LIMIT = 100;

const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

// Views read these columns as a map and a list; another shape would break them, so it counts as
// unreadable like text that isn't JSON.
function parseColumn(row: SqlRow, column: string, empty: string, shape: (v: unknown) => boolean, what: string): unknown {
  const text = row[column];
  const source = typeof text === 'string' && text !== '' ? text : empty;
  let value: unknown;
  try {
    value = JSON.parse(source);
  } catch {
    throw new Error(`its ${column} isn't valid JSON`);
  }
  if (!shape(value)) throw new Error(`its ${column} isn't ${what}`);
  return value;
}

/** A `runs` row with its JSON columns parsed; throws a sentence when one can't be read. */
export function decodeRunRow(row: SqlRow): RunRecord {
  const { variables_json: _v, params_json: _p, results_json: _r, ...plain } = row;
  try {
    return {
      ...(plain as Omit<RunRecord, 'variables' | 'params' | 'results'>),
      variables: parseColumn(row, 'variables_json', '{}', isObject, 'a JSON object') as RunRecord['variables'],
      params: parseColumn(row, 'params_json', '{}', isObject, 'a JSON object') as Params,
      results: parseColumn(row, 'results_json', '[]', (v) => Array.isArray(v) && v.every(isObject), 'a JSON list of results') as ModelResult[],
    };
  } catch (error) {
    throw new Error(`The run ${String(row.id)} can't be read: ${(error as Error).message}.`);
  }
}

/** The newest runs; a row that can't be read is set aside instead of hiding the others. */
export async function selectRuns(limit = DEFAULT_RUN_LIMIT): Promise<RunsRead> {
  const db = await openLibraryDb();
  const rows = await db.select('SELECT * FROM runs ORDER BY created_at DESC LIMIT ?', [limit]);
  const read: RunsRead = { runs: [], unreadable: [] };
  for (const row of rows) {
    try {
      read.runs.push(decodeRunRow(row));
    } catch (error) {
      read.unreadable.push({ id: String(row.id), reason: (error as Error).message });
    }
  }
  return read;
}

export async function insertRun(record: RunRecord): Promise<void> {
  const db = await openLibraryDb();
  await db.execute(
    'INSERT INTO runs (id, prompt_id, prompt_title, filled_prompt, variables_json, results_json, created_at, params_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
    [
      record.id,
      record.prompt_id || null,
      record.prompt_title,
      record.filled_prompt,
      JSON.stringify(record.variables),
      JSON.stringify(record.results),
      record.created_at,
      JSON.stringify(record.params ?? {}),
    ],
  );
}

/** How many stored runs belong to the prompt (the editor's delete question names them). */
export async function countRunsForPrompt(promptId: string): Promise<number> {
  const db = await openLibraryDb();
  const rows = await db.select<{ n?: unknown }>('SELECT COUNT(*) AS n FROM runs WHERE prompt_id=?', [promptId]);
  return rows.length === 0 ? 0 : Number(rows[0].n ?? 0);
}

export async function deleteRun(id: string): Promise<void> {
  const db = await openLibraryDb();
  await db.execute('DELETE FROM runs WHERE id=?', [id]);
}

export const RunHistoryDb = { selectRuns, insertRun, countRunsForPrompt, deleteRun, decodeRunRow };
