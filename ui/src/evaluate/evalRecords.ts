import type { SqlRow } from '../db';
import type { ModelConfig, ModelResult, Params } from '../models/records';
import { toRow, type Row } from './rows';

export interface Dataset {
  id: string;
  name: string;
  /** Column names in display order. */
  columns: string[];
  rows: Row[];
  created_at: string;
  updated_at: string;
}

export interface BatchVariant {
  label: string;
  /** The prompt text sent. */
  content: string;
  /** The saved version's id; null for the prompt's current text. */
  version_id: string | null;
}

export type BatchStatus = 'running' | 'done' | 'stopped';

export interface Batch {
  id: string;
  prompt_id: string | null;
  prompt_title: string;
  variants: BatchVariant[];
  dataset_id: string | null;
  dataset_name: string;
  /** The batch's own copy of the dataset rows. */
  rows: Row[];
  models: ModelConfig[];
  params: Params;
  concurrency: number;
  status: BatchStatus;
  created_at: string;
  /** Set when the batch ended with every cell done. */
  finished_at: string | null;
}

/** Which cell of a batch's grid. */
export interface CellRef {
  variant: number;
  row_index: number;
  model_key: string;
}

/** A stored result: the model's result with its estimated cost. */
export type CellResult = ModelResult;

export interface BatchCell extends CellRef {
  batch_id: string;
  /** Null until the cell was run. */
  result: CellResult | null;
  rating: number | null;
  note: string;
  updated_at: string;
}

const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === 'string';

const text = (v: unknown): string => (v == null ? '' : String(v));
const textOrNull = (v: unknown): string | null => (v == null ? null : String(v));

const owner = (row: SqlRow) =>
  row.id != null ? String(row.id) : `a cell of batch ${String(row.batch_id)}`;

// A JSON column: empty or missing text reads as `empty`; text that isn't JSON of the right shape
// (`read` answers undefined) fails the whole read with a sentence, as views would break on it.
function column<T>(row: SqlRow, name: string, empty: T, read: (v: unknown) => T | undefined, what: string): T {
  const source = row[name];
  if (source == null || source === '') return empty;
  let value: unknown;
  try {
    value = JSON.parse(String(source));
  } catch {
    throw new Error(`The ${name} of ${owner(row)} isn't valid JSON.`);
  }
  const decoded = read(value);
  if (decoded === undefined) throw new Error(`The ${name} of ${owner(row)} isn't ${what}.`);
  return decoded;
}

const listOf =
  <T>(item: (v: unknown) => T | undefined) =>
  (v: unknown): T[] | undefined => {
    if (!Array.isArray(v)) return undefined;
    const out: T[] = [];
    for (const entry of v) {
      const read = item(entry);
      if (read === undefined) return undefined;
      out.push(read);
    }
    return out;
  };

const readText = (v: unknown) => (isText(v) ? v : undefined);
const readObject = <T>(v: unknown) => (isObject(v) ? (v as T) : undefined);

function readVariant(v: unknown): BatchVariant | undefined {
  if (!isObject(v)) return undefined;
  return {
    label: text(v.label),
    content: text(v.content),
    version_id: isText(v.version_id) ? v.version_id : null,
  };
}

function readModel(v: unknown): ModelConfig | undefined {
  if (!isObject(v) || !isText(v.key) || !isText(v.id) || !isText(v.name) || !isText(v.provider)) return undefined;
  return v as unknown as ModelConfig;
}

export function decodeDataset(row: SqlRow): Dataset {
  return {
    id: text(row.id),
    name: text(row.name),
    columns: column(row, 'columns_json', [], listOf(readText), 'a JSON list of column names'),
    rows: column(row, 'rows_json', [], listOf(toRow), 'a JSON list of rows'),
    created_at: text(row.created_at),
    updated_at: text(row.updated_at),
  };
}

const STATUSES: readonly string[] = ['running', 'done', 'stopped'];

export function decodeBatch(row: SqlRow): Batch {
  const status = text(row.status);
  return {
    id: text(row.id),
    prompt_id: textOrNull(row.prompt_id),
    prompt_title: text(row.prompt_title),
    variants: column(row, 'variants_json', [], listOf(readVariant), 'a JSON list of versions'),
    dataset_id: textOrNull(row.dataset_id),
    dataset_name: text(row.dataset_name),
    rows: column(row, 'rows_json', [], listOf(toRow), 'a JSON list of rows'),
    models: column(row, 'models_json', [], listOf(readModel), 'a JSON list of models'),
    params: column(row, 'params_json', {}, readObject<Params>, 'a JSON object'),
    concurrency: Number(row.concurrency ?? 0),
    status: (STATUSES.includes(status) ? status : 'stopped') as BatchStatus,
    created_at: text(row.created_at),
    finished_at: textOrNull(row.finished_at),
  };
}

export function decodeCell(row: SqlRow): BatchCell {
  return {
    batch_id: text(row.batch_id),
    variant: Number(row.variant),
    row_index: Number(row.row_index),
    model_key: text(row.model_key),
    result: column<CellResult | null>(row, 'result_json', null, (v) => (v === null ? null : readObject<CellResult>(v)), 'a JSON result'),
    rating: row.rating == null ? null : Number(row.rating),
    note: text(row.note),
    updated_at: text(row.updated_at),
  };
}
