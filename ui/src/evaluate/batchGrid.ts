// The grid of a batch (rows, then variants, then models) and what the store and views derive
// from it: missing cells, progress, needed variables, per-model summaries and the A/B comparison.
import { scanTemplateVars } from '../library/templateVars';
import type { Batch, BatchCell, BatchVariant, CellRef } from './evalRecords';

export const BatchLimits = {
  /** Most calls of one batch in flight. */
  MAX_CONCURRENCY: 8,
  DEFAULT_CONCURRENCY: 4,
  /** Set by the thumbs-up button. */
  GOOD_RATING: 5,
  /** Set by the thumbs-down button. */
  BAD_RATING: 1,
} as const;

/** "0|3|openai:gpt-6-luna"; cells are matched only through this key. */
export function cellKey(ref: CellRef): string {
  return `${ref.variant}|${ref.row_index}|${ref.model_key}`;
}

/** 0 is A, 1 is B. */
export function variantLetter(index: number): string {
  return String.fromCharCode(65 + index);
}

/** Every cell of the batch: for each row, each variant, each model. */
export function batchGrid(batch: Batch): CellRef[] {
  const refs: CellRef[] = [];
  for (let row_index = 0; row_index < batch.rows.length; row_index++)
    for (let variant = 0; variant < batch.variants.length; variant++)
      for (const model of batch.models) refs.push({ variant, row_index, model_key: model.key });
  return refs;
}

/** The grid's cells without a result; an error result counts as done. */
export function missingCells(batch: Batch, cells: readonly BatchCell[]): CellRef[] {
  const done = new Set<string>();
  for (const cell of cells) if (cell.result) done.add(cellKey(cell));
  return batchGrid(batch).filter((ref) => !done.has(cellKey(ref)));
}

/** How many of `missingCells` there are, counted without listing them. */
export function missingCount(batch: Batch, cells: readonly BatchCell[]): number {
  const models = new Set(batch.models.map((m) => m.key));
  let done = 0;
  for (const cell of cells) {
    if (cell.result && cell.variant >= 0 && cell.variant < batch.variants.length && cell.row_index >= 0 && cell.row_index < batch.rows.length && models.has(cell.model_key)) done++;
  }
  return batch.rows.length * batch.variants.length * batch.models.length - done;
}

export interface BatchProgress {
  total: number;
  done: number;
  errors: number;
}

export function batchProgress(batch: Batch, cells: readonly BatchCell[]): BatchProgress {
  let done = 0;
  let errors = 0;
  for (const cell of cells) {
    if (!cell.result) continue;
    done++;
    if (cell.result.error) errors++;
  }
  return { total: batch.rows.length * batch.variants.length * batch.models.length, done, errors };
}

/** The placeholder names of the variants' texts, each once, in order of first appearance. */
export function neededVariables(variants: readonly BatchVariant[]): string[] {
  const names = new Set<string>();
  for (const variant of variants) for (const name of scanTemplateVars(variant.content)) names.add(name);
  return [...names];
}

/** The mean, or null for no numbers. */
export function average(values: readonly number[]): number | null {
  if (values.length === 0) return null;
  let sum = 0;
  for (const v of values) sum += v;
  return sum / values.length;
}

export interface ModelSummaryEntry {
  variant: number;
  key: string;
  name: string;
  total: number;
  done: number;
  errors: number;
  rated: number;
  avg: number | null;
  /** Ratings of 4 or more. */
  up: number;
  /** Ratings of 2 or less. */
  down: number;
  cost: number | null;
  avgLatency: number | null;
}

export function modelSummary(batch: Batch, cells: readonly BatchCell[]): ModelSummaryEntry[] {
  const rowCount = batch.rows.length;
  const modelAt = new Map(batch.models.map((m, i) => [m.key, i]));
  // One bucket per variant and model, filled in one pass over the cells.
  const buckets = batch.variants.flatMap(() =>
    batch.models.map(() => ({ ratings: [] as number[], latencies: [] as number[], done: 0, errors: 0, cost: null as number | null })),
  );
  for (const cell of cells) {
    const m = modelAt.get(cell.model_key);
    if (m === undefined || cell.variant < 0 || cell.variant >= batch.variants.length || cell.row_index >= rowCount) continue;
    const bucket = buckets[cell.variant * batch.models.length + m];
    if (cell.rating != null) bucket.ratings.push(cell.rating);
    const result = cell.result;
    if (!result) continue;
    bucket.done++;
    if (result.error) bucket.errors++;
    else bucket.latencies.push(result.latency_ms);
    if (result.cost_usd != null) bucket.cost = (bucket.cost ?? 0) + result.cost_usd;
  }
  return buckets.map((bucket, i) => {
    const model = batch.models[i % batch.models.length];
    return {
      variant: Math.floor(i / batch.models.length),
      key: model.key,
      name: model.name,
      total: rowCount,
      done: bucket.done,
      errors: bucket.errors,
      rated: bucket.ratings.length,
      avg: average(bucket.ratings),
      up: bucket.ratings.filter((r) => r >= 4).length,
      down: bucket.ratings.filter((r) => r <= 2).length,
      cost: bucket.cost,
      avgLatency: average(bucket.latencies),
    };
  });
}

export interface ComparisonEntry {
  /** A model key, or "*" for all models together. */
  key: string;
  name: string;
  avgA: number | null;
  avgB: number | null;
  delta: number | null;
  better: number;
  worse: number;
  same: number;
}

export const ALL_MODELS_KEY = '*';

function compare(key: string, name: string, pairs: Iterable<readonly [number | undefined, number | undefined]>): ComparisonEntry {
  const a: number[] = [];
  const b: number[] = [];
  let better = 0;
  let worse = 0;
  let same = 0;
  for (const [ra, rb] of pairs) {
    if (ra !== undefined) a.push(ra);
    if (rb !== undefined) b.push(rb);
    if (ra === undefined || rb === undefined) continue;
    if (rb > ra) better++;
    else if (rb < ra) worse++;
    else same++;
  }
  const avgA = average(a);
  const avgB = average(b);
  return { key, name, avgA, avgB, delta: avgA !== null && avgB !== null ? avgB - avgA : null, better, worse, same };
}

/** Version A against B per model (and for all models when there are several). */
export function compareVariants(batch: Batch, cells: readonly BatchCell[]): ComparisonEntry[] {
  if (batch.variants.length < 2) return [];
  // The A and B ratings of each model's rows; only rated cells matter, so only they are looked at.
  const byModel = new Map(batch.models.map((m) => [m.key, new Map<number, [number | undefined, number | undefined]>()]));
  for (const cell of cells) {
    if (cell.rating == null || cell.variant < 0 || cell.variant > 1 || cell.row_index < 0 || cell.row_index >= batch.rows.length) continue;
    const rows = byModel.get(cell.model_key);
    if (!rows) continue;
    let pair = rows.get(cell.row_index);
    if (!pair) rows.set(cell.row_index, (pair = [undefined, undefined]));
    pair[cell.variant] = cell.rating;
  }
  const entries = batch.models.map((m) => compare(m.key, m.name, byModel.get(m.key)!.values()));
  if (batch.models.length > 1) {
    const all = [...byModel.values()].flatMap((rows) => [...rows.values()]);
    entries.push(compare(ALL_MODELS_KEY, 'All models', all));
  }
  return entries;
}

/** "+1.5", "−0.2" (minus sign) or "±0"; halves round towards +∞. */
export function formatChange(value: number): string {
  const rounded = Math.round(value * 10) / 10;
  if (rounded === 0) return '±0';
  return rounded > 0 ? `+${rounded.toFixed(1)}` : `\u2212${Math.abs(rounded).toFixed(1)}`;
}

/** "–" (en dash) for no value, else one decimal. */
export function formatRating(value: number | null): string {
  return value === null ? '\u2013' : value.toFixed(1);
}
