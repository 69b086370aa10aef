import { openLibraryDb, type SqlValue } from '../db';
import { decodeBatch, decodeCell, decodeDataset, type Batch, type BatchCell, type BatchStatus, type Dataset } from './evalRecords';

// The Evaluate tables, read and written by the page alone: one statement per function.

async function selectDatasets(): Promise<Dataset[]> {
  const db = await openLibraryDb();
  return (await db.select('SELECT * FROM datasets ORDER BY updated_at DESC')).map(decodeDataset);
}

/** A second save keeps the first `created_at`. */
async function upsertDataset(dataset: Dataset): Promise<void> {
  const db = await openLibraryDb();
  await db.execute(
    'INSERT INTO datasets (id, name, columns_json, rows_json, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?) ' +
      'ON CONFLICT(id) DO UPDATE SET name=excluded.name, columns_json=excluded.columns_json, rows_json=excluded.rows_json, updated_at=excluded.updated_at',
    [
      dataset.id,
      dataset.name,
      JSON.stringify(dataset.columns),
      JSON.stringify(dataset.rows),
      dataset.created_at,
      dataset.updated_at,
    ],
  );
}

async function deleteDataset(id: string): Promise<void> {
  const db = await openLibraryDb();
  await db.execute('DELETE FROM datasets WHERE id=?', [id]);
}

async function selectBatches(): Promise<Batch[]> {
  const db = await openLibraryDb();
  return (await db.select('SELECT * FROM batches ORDER BY created_at DESC')).map(decodeBatch);
}

async function insertBatch(batch: Batch): Promise<void> {
  const db = await openLibraryDb();
  await db.execute(
    'INSERT INTO batches (id, prompt_id, prompt_title, variants_json, dataset_id, dataset_name, rows_json, models_json, params_json, concurrency, status, created_at, finished_at) ' +
      'VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',
    [
      batch.id,
      batch.prompt_id,
      batch.prompt_title,
      JSON.stringify(batch.variants),
      batch.dataset_id,
      batch.dataset_name,
      JSON.stringify(batch.rows),
      JSON.stringify(batch.models),
      JSON.stringify(batch.params),
      batch.concurrency,
      batch.status,
      batch.created_at,
      batch.finished_at,
    ],
  );
}

async function setBatchStatus(id: string, status: BatchStatus, finishedAt: string | null): Promise<void> {
  const db = await openLibraryDb();
  await db.execute('UPDATE batches SET status=?, finished_at=? WHERE id=?', [status, finishedAt, id]);
}

/** Its cells go with it. */
async function deleteBatch(id: string): Promise<void> {
  const db = await openLibraryDb();
  await db.execute('DELETE FROM batches WHERE id=?', [id]);
}

/** In the database's order; the page keys cells by `cellKey`. */
async function selectBatchCells(batchId: string): Promise<BatchCell[]> {
  const db = await openLibraryDb();
  return (await db.select('SELECT * FROM batch_cells WHERE batch_id=?', [batchId])).map(decodeCell);
}

const INSERT_CELL =
  'INSERT INTO batch_cells (batch_id, variant, row_index, model_key, result_json, rating, note, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ' +
  'ON CONFLICT(batch_id, variant, row_index, model_key) DO UPDATE SET ';

const cellValues = (cell: BatchCell): SqlValue[] => [
  cell.batch_id,
  cell.variant,
  cell.row_index,
  cell.model_key,
  cell.result === null ? null : JSON.stringify(cell.result),
  cell.rating,
  cell.note,
  cell.updated_at,
];

// The two cell saves update disjoint columns of an existing row, so a rating given while the
// batch runs and the result arriving for that cell never undo each other.

async function saveCellResult(cell: BatchCell): Promise<void> {
  const db = await openLibraryDb();
  await db.execute(INSERT_CELL + 'result_json=excluded.result_json, updated_at=excluded.updated_at', cellValues(cell));
}

async function saveCellRating(cell: BatchCell): Promise<void> {
  const db = await openLibraryDb();
  await db.execute(
    INSERT_CELL + 'rating=excluded.rating, note=excluded.note, updated_at=excluded.updated_at',
    cellValues(cell),
  );
}

export const EvalDb = {
  selectDatasets,
  upsertDataset,
  deleteDataset,
  selectBatches,
  insertBatch,
  setBatchStatus,
  deleteBatch,
  selectBatchCells,
  saveCellResult,
  saveCellRating,
};
