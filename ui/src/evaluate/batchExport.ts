// A batch's cells as a CSV file for spreadsheets.
import { invoke } from '../ipc';
import { errorText, notify } from '../toast';
import { batchGrid, cellKey, variantLetter } from './batchGrid';
import { toCsv } from './csv';
import type { Batch, BatchCell } from './evalRecords';
import { rowColumns, rowValue } from './rows';

export const EXPORT_FAILED = 'Could not export: ';

const RESULT_COLUMNS = ['model', 'provider', 'rating', 'note', 'output', 'error', 'finish', 'input_tokens', 'output_tokens', 'latency_ms', 'cost_usd'];

/** One line per grid cell in grid order: version, row, the row's variables, then the cell. */
export function batchCsvRows(batch: Batch, cells: readonly BatchCell[]): string {
  const variables = rowColumns(batch.rows);
  const byKey = new Map(cells.map((c) => [cellKey(c), c]));
  const models = new Map(batch.models.map((m) => [m.key, m]));
  const lines: unknown[][] = [['version', 'row', ...variables, ...RESULT_COLUMNS]];
  for (const ref of batchGrid(batch)) {
    const cell = byKey.get(cellKey(ref));
    const result = cell?.result ?? null;
    const model = models.get(ref.model_key);
    const row = batch.rows[ref.row_index];
    lines.push([
      `${variantLetter(ref.variant)}: ${batch.variants[ref.variant]?.label ?? ''}`,
      ref.row_index + 1,
      ...variables.map((name) => rowValue(row, name)),
      model?.name ?? ref.model_key,
      model?.provider ?? '',
      cell?.rating,
      cell?.note,
      result?.output,
      result?.error,
      result ? (result.finish ?? '') : 'not run',
      result?.input_tokens,
      result?.output_tokens,
      result?.latency_ms,
      result?.cost_usd != null ? result.cost_usd.toFixed(6) : '',
    ]);
  }
  return toCsv(lines);
}

/** "summarise-q3-report-2026-03-04.csv" for "Summarise: Q3 report!" created that day. */
export function batchCsvName(batch: Batch): string {
  const slug = batch.prompt_title
    .replace(/[^A-Za-z0-9]+/g, '-')
    .replace(/^-/, '')
    .replace(/-$/, '')
    .toLowerCase();
  return `${slug || 'batch'}-${batch.created_at.slice(0, 10)}.csv`;
}

/** Asks where to save the batch's CSV and writes it there, reporting how it went. */
export async function exportBatchCsv(batch: Batch, cells: readonly BatchCell[]): Promise<void> {
  try {
    const path = await invoke<string | null>('export_save', {
      defaultName: batchCsvName(batch),
      kind: 'csv',
      contents: batchCsvRows(batch, cells),
    });
    if (path) notify.success(`Exported to ${path}`);
  } catch (error) {
    notify.error(EXPORT_FAILED + errorText(error));
  }
}
