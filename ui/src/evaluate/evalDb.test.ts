import { beforeEach, describe, expect, it } from 'vitest';
import { openLibraryDb } from '../db';
import { hostExecutable, setupHost } from '../test/host';
import { EvalDb } from './evalDb';
import type { Dataset } from './evalRecords';
import { rowOf, rowValue } from './rows';
import { modelA, sampleBatch, sampleCell, sampleResult } from './testBatches';

async function sql(query: string, values: (string | number | null)[] = []) {
  return (await openLibraryDb()).select<Record<string, unknown>>(query, values);
}
async function exec(query: string, values: (string | number | null)[] = []) {
  return (await openLibraryDb()).execute(query, values);
}

function dataset(id: string, fields: Partial<Dataset> = {}): Dataset {
  return {
    id,
    name: `Set ${id}`,
    columns: ['topic'],
    rows: [rowOf([['topic', 'rivers']])],
    created_at: '2026-03-01T10:00:00.000Z',
    updated_at: '2026-03-01T10:00:00.000Z',
    ...fields,
  };
}

const ref = { variant: 0, row_index: 1, model_key: modelA.key };

describe.skipIf(!hostExecutable())('EvalDb against the real library', () => {
  setupHost();

  beforeEach(async () => {
    await exec('DELETE FROM batches');
    await exec('DELETE FROM datasets');
  });

  it('a dataset saved twice keeps its first created_at; the list is newest updated_at first', async () => {
    await EvalDb.upsertDataset(dataset('d1'));
    await EvalDb.upsertDataset(dataset('d2', { updated_at: '2026-03-02T10:00:00.000Z' }));
    await EvalDb.upsertDataset(
      dataset('d1', {
        name: 'Renamed',
        columns: ['topic', 'style'],
        rows: [rowOf([['topic', 'lakes'], ['style', 'haiku']])],
        created_at: '2026-03-09T00:00:00.000Z',
        updated_at: '2026-03-03T10:00:00.000Z',
      }),
    );
    const [first, second] = await EvalDb.selectDatasets();
    expect(second.id).toBe('d2');
    expect({ ...first, rows: first.rows.map((r) => ({ ...r })) }).toEqual({
      id: 'd1',
      name: 'Renamed',
      columns: ['topic', 'style'],
      rows: [{ topic: 'lakes', style: 'haiku' }],
      created_at: '2026-03-01T10:00:00.000Z',
      updated_at: '2026-03-03T10:00:00.000Z',
    });
  });

  it('rows with __proto__ and constructor columns are stored and read back as own values', async () => {
    const row = rowOf([['__proto__', 'p'], ['constructor', 'c']]);
    await EvalDb.upsertDataset(dataset('d1', { columns: ['__proto__', 'constructor'], rows: [row, rowOf([['other', 'x']])] }));
    const [stored] = await sql('SELECT rows_json FROM datasets');
    expect(stored.rows_json).toBe('[{"__proto__":"p","constructor":"c"},{"other":"x"}]');
    const [read] = await EvalDb.selectDatasets();
    expect([rowValue(read.rows[0], '__proto__'), rowValue(read.rows[0], 'constructor')]).toEqual(['p', 'c']);
    expect(rowValue(read.rows[1], 'constructor')).toBe('');
  });

  it('deleting a dataset leaves its batches without it and with their own rows', async () => {
    await EvalDb.upsertDataset(dataset('d1'));
    await EvalDb.insertBatch(sampleBatch({ dataset_id: 'd1' }));
    await EvalDb.deleteDataset('d1');
    const [batch] = await EvalDb.selectBatches();
    expect(batch.dataset_id).toBeNull();
    expect(batch.rows.map((r) => rowValue(r, 'topic'))).toEqual(['rivers', 'lakes', 'seas']);
  });

  it('a batch reads back as written; deleting it removes its cells; statuses are set with finished_at', async () => {
    const written = sampleBatch({ params: { temperature: 0.5 }, status: 'running' });
    await EvalDb.insertBatch(written);
    await EvalDb.saveCellResult(sampleCell(ref, { result: sampleResult() }));
    await EvalDb.saveCellRating(sampleCell({ ...ref, row_index: 2 }, { rating: 3 }));
    expect(await EvalDb.selectBatchCells(written.id)).toHaveLength(2);

    await EvalDb.setBatchStatus(written.id, 'done', '2026-03-04T11:00:00.000Z');
    const [read] = await EvalDb.selectBatches();
    expect({ ...read, rows: read.rows.map((r) => ({ ...r })) }).toEqual({
      ...written,
      rows: written.rows.map((r) => ({ ...r })),
      status: 'done',
      finished_at: '2026-03-04T11:00:00.000Z',
    });

    await EvalDb.deleteBatch(written.id);
    expect(await sql('SELECT * FROM batch_cells')).toEqual([]);
  });

  it('a rating and a result of one cell never undo each other, whichever is saved first', async () => {
    await EvalDb.insertBatch(sampleBatch());
    // Rated before any result: the row is made with a null result.
    await EvalDb.saveCellRating(sampleCell(ref, { rating: 4, note: 'clear' }));
    let [cell] = await EvalDb.selectBatchCells('batch-1');
    expect([cell.result, cell.rating, cell.note]).toEqual([null, 4, 'clear']);
    // A result saved from a cell that never saw the rating keeps it.
    await EvalDb.saveCellResult(sampleCell(ref, { result: sampleResult(), updated_at: '2026-03-04T12:00:00.000Z' }));
    [cell] = await EvalDb.selectBatchCells('batch-1');
    expect([cell.result, cell.rating, cell.note, cell.updated_at]).toEqual([sampleResult(), 4, 'clear', '2026-03-04T12:00:00.000Z']);
    // And a rating saved from a cell without the result keeps the result.
    await EvalDb.saveCellRating(sampleCell(ref, { rating: 2 }));
    [cell] = await EvalDb.selectBatchCells('batch-1');
    expect([cell.result, cell.rating, cell.note]).toEqual([sampleResult(), 2, '']);
  });

  it('a rating outside 1 to 5 is refused by the database', async () => {
    await EvalDb.insertBatch(sampleBatch());
    await expect(EvalDb.saveCellRating(sampleCell(ref, { rating: 6 }))).rejects.toMatch(/CHECK constraint failed/);
    await expect(EvalDb.saveCellRating(sampleCell(ref, { rating: 0 }))).rejects.toMatch(/CHECK constraint failed/);
  });

  it('empty JSON columns read as empty lists and objects; broken JSON fails the read with a sentence', async () => {
    await exec("INSERT INTO datasets (id, name, columns_json, rows_json, created_at, updated_at) VALUES ('e', 'Empty', '', '', 'x', 'x')");
    await exec(
      "INSERT INTO batches (id, variants_json, rows_json, models_json, params_json, created_at) VALUES ('b', '', '', '', '', 'x')",
    );
    await exec("INSERT INTO batch_cells (batch_id, variant, row_index, model_key, result_json, updated_at) VALUES ('b', 0, 0, 'k', '', 'x')");
    expect((await EvalDb.selectDatasets())[0]).toMatchObject({ columns: [], rows: [] });
    expect((await EvalDb.selectBatches())[0]).toMatchObject({ variants: [], rows: [], models: [], params: {}, status: 'running', concurrency: 4 });
    expect((await EvalDb.selectBatchCells('b'))[0]).toMatchObject({ result: null, rating: null, note: '' });

    await exec("UPDATE batches SET rows_json='[{\"a\":' WHERE id='b'");
    await expect(EvalDb.selectBatches()).rejects.toThrow("The rows_json of b isn't valid JSON.");
    await exec("UPDATE datasets SET columns_json='{}' WHERE id='e'");
    await expect(EvalDb.selectDatasets()).rejects.toThrow("The columns_json of e isn't a JSON list of column names.");
  });
});
