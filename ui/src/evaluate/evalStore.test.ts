import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { hold, startSseFake, type SseFake } from '../../../e2e/lib/sse-fake.mjs';
import { insertPrompt, openLibraryDb } from '../db';
import { samplePrompt } from '../db/testRows';
import { invoke } from '../ipc';
import { useLibraryStore } from '../library/libraryStore';
import { modelEntry } from '../models/modelCatalog';
import { INITIAL_MODEL_SETTINGS, useModelSettingsStore } from '../models/modelSettingsStore';
import { hostExecutable, setupHost } from '../test/host';
import { batchGrid, cellKey, missingCells } from './batchGrid';
import { EvalDb } from './evalDb';
import type { BatchCell, CellRef } from './evalRecords';
import {
  ALREADY_RUNNING,
  batchConcurrency,
  callsInFlight,
  INCOMPLETE_BATCH,
  INITIAL_EVAL_STATE,
  STOP_BEFORE_DELETE,
  useEvalStore,
  type StartInput,
} from './evalStore';
import { rowOf } from './rows';

// The keyring is shared by every test file of the run: this file owns the custom endpoint
// "eval-store-fake".
const ENDPOINT = 'eval-store-fake';

const store = () => useEvalStore.getState();
const db = async () => openLibraryDb();
const until = (test: () => boolean, what: string) => vi.waitFor(() => expect(test(), what).toBe(true), { timeout: 8000, interval: 5 });

const rows = (...topics: string[]) => topics.map((t) => rowOf([['topic', t]]));

describe.skipIf(!hostExecutable())('EvalStore against the real native side', () => {
  setupHost();
  let fake: SseFake;
  let hang = hold();
  let hanging = true;
  const echo = modelEntry('custom', 'echo', 'Echo', ENDPOINT);
  const slow = modelEntry('custom', 'slow', 'Slow', ENDPOINT);
  const boom = modelEntry('custom', 'boom', 'Boom', ENDPOINT);

  beforeAll(async () => {
    fake = await startSseFake((id, request) => {
      const text = String(request.messages?.at(-1)?.content ?? '');
      if (id === 'slow' && hanging) return [{ text: 'partial ' }, { wait: hang.promise }, { text: 'late' }, { finish: ['stop', 1, 1] }];
      if (id === 'boom') return [{ status: 500, body: '{"error":{"message":"upstream broke"}}' }];
      return [{ text: `re: ${text}` }, { finish: ['stop', 7, 3] }];
    });
    await invoke('custom_endpoint_set', { id: ENDPOINT, name: 'Fake', baseUrl: fake.origin });
    useModelSettingsStore.setState({ ...INITIAL_MODEL_SETTINGS, ollamaUrl: 'http://127.0.0.1:9/ollama' });
  });
  afterAll(async () => {
    hang.release();
    await invoke('custom_endpoint_remove', { id: ENDPOINT }).catch(() => {});
    await fake?.close();
  });

  beforeEach(async () => {
    hang.release();
    hang = hold();
    hanging = true;
    await until(() => store().runningId === null, 'no batch left running');
    useEvalStore.setState({ ...INITIAL_EVAL_STATE });
    fake.requests.length = 0;
    fake.cut.length = 0;
    await (await db()).execute('DELETE FROM batches');
    await (await db()).execute('DELETE FROM datasets');
  });

  const input = (fields: Partial<StartInput> = {}): StartInput => ({
    prompt: null,
    variants: [{ label: 'Current · Mar 4', content: 'About {{topic}}', version_id: null }],
    dataset: { id: null, name: 'Topics', rows: rows('rivers', 'lakes', 'seas') },
    models: [echo],
    params: {},
    concurrency: 4,
    ...fields,
  });

  async function startAndFinish(fields: Partial<StartInput> = {}) {
    const id = await store().start(input(fields));
    await until(() => store().runningId === null, 'the batch to end');
    return id;
  }

  const storedCells = async (id: string) => EvalDb.selectBatchCells(id);
  const storedBatch = async (id: string) => (await EvalDb.selectBatches()).find((b) => b.id === id)!;
  const chatRequests = () => fake.requests.filter((r) => r.method === 'POST');

  it('runs every cell as one quiet call with the row, stores results with cost and ends done', async () => {
    const prompt = samplePrompt(`eval-${Date.now()}`, { title: 'Topics prompt' });
    await insertPrompt(prompt);
    await useLibraryStore.getState().reload();
    const id = await startAndFinish({
      prompt: { id: prompt.id, title: prompt.title },
      variants: [
        { label: 'A', content: 'Old {{topic}}', version_id: 'v1' },
        { label: 'B', content: 'New {{topic}}', version_id: null },
      ],
      models: [echo, modelEntry('ollama', 'nowhere', 'Nowhere')],
      params: { temperature: 0.3 },
      concurrency: 2.6,
    });

    const batch = store().batches[0];
    expect(batch).toMatchObject({ id, prompt_id: prompt.id, prompt_title: 'Topics prompt', concurrency: 3, status: 'done', dataset_id: null });
    expect(batch.finished_at).toMatch(/Z$/);
    expect(await storedBatch(id)).toMatchObject({ status: 'done', finished_at: batch.finished_at, concurrency: 3 });

    const cells = await storedCells(id);
    expect(cells).toHaveLength(12);
    const byKey = new Map(cells.map((c) => [cellKey(c), c]));
    expect(byKey.get(`1|2|${echo.key}`)?.result).toMatchObject({ output: 're: New seas', finish: 'stop', input_tokens: 7, output_tokens: 3, cost_usd: null });
    // The Ollama model's address is the Settings one, where nothing listens: an error result.
    expect(byKey.get(`0|0|ollama:nowhere`)?.result).toMatchObject({ provider: 'ollama', cost_usd: null });
    expect(byKey.get(`0|0|ollama:nowhere`)?.result?.error).toBeTruthy();
    expect(store().cells[id]).toHaveLength(12);

    const sent = chatRequests();
    expect(sent).toHaveLength(6);
    expect(sent.every((r) => r.body?.stream === true && r.body?.temperature === 0.3)).toBe(true);
    expect(sent.map((r) => r.body?.messages.at(-1).content).sort()).toEqual(
      ['New lakes', 'New rivers', 'New seas', 'Old lakes', 'Old rivers', 'Old seas'],
    );
    await vi.waitFor(() => expect(useLibraryStore.getState().prompts.find((p) => p.id === prompt.id)?.use_count).toBe(1));
  });

  it('start refuses while a batch runs and without rows, variants or models; concurrency is held 1 to 8', async () => {
    await expect(store().start(input({ models: [] }))).rejects.toThrow(INCOMPLETE_BATCH);
    await expect(store().start(input({ variants: [] }))).rejects.toThrow(INCOMPLETE_BATCH);
    await expect(store().start(input({ dataset: { id: null, name: 'x', rows: [] } }))).rejects.toThrow(INCOMPLETE_BATCH);

    const first = await store().start(input({ models: [slow], concurrency: 0 }));
    await until(() => callsInFlight() === 3, 'three calls in flight');
    await expect(store().start(input())).rejects.toThrow(ALREADY_RUNNING);
    await store().run('another-id'); // does nothing while one runs
    await expect(store().remove(first)).rejects.toThrow(STOP_BEFORE_DELETE);
    expect((await storedBatch(first)).concurrency).toBe(4);
    hang.release();
    await until(() => store().runningId === null, 'the batch to end');

    expect([0, 12, 2.6, -3, Number.NaN, 8.4].map(batchConcurrency)).toEqual([4, 8, 3, 1, 4, 8]);
  });

  it('a stop with four calls in flight stores none of them; running the missing cells runs exactly those and the rest', async () => {
    const id = await store().start(input({ models: [slow], dataset: { id: null, name: 'T', rows: rows('a', 'b', 'c', 'd', 'e', 'f') } }));
    await until(() => chatRequests().length === 4 && callsInFlight() === 4, 'four calls in flight');
    store().stop();
    expect(store().stopping).toBe(true);
    await until(() => store().runningId === null, 'the run to end');
    await vi.waitFor(() => expect(fake.cut.filter((m) => m === 'slow')).toHaveLength(4));

    expect(chatRequests()).toHaveLength(4);
    expect(await storedCells(id)).toEqual([]);
    expect(store().cells[id]).toEqual([]);
    expect(store().stopping).toBe(false);
    expect(store().batches[0]).toMatchObject({ status: 'stopped', finished_at: null });
    expect(await storedBatch(id)).toMatchObject({ status: 'stopped', finished_at: null });

    hanging = false;
    await store().run(id);
    const prompts = chatRequests().map((r) => r.body?.messages.at(-1).content);
    expect(prompts.slice(4).sort()).toEqual(['About a', 'About b', 'About c', 'About d', 'About e', 'About f']);
    expect((await storedCells(id)).map((c) => c.result?.output).sort()).toEqual(['re: About a', 're: About b', 're: About c', 're: About d', 're: About e', 're: About f']);
    expect(await storedBatch(id)).toMatchObject({ status: 'done' });
  });

  it('a call that fails as a whole, or a 500 answer, is stored as an error result and not run again', async () => {
    const id = await startAndFinish({ models: [boom, echo], params: { temperature: 'hot' as unknown as number }, dataset: { id: null, name: 'T', rows: rows('a') } });
    const cells = await storedCells(id);
    for (const cell of cells) {
      expect(cell.result?.error).toMatch(/^Run failed: /);
      expect(cell.result).not.toHaveProperty('cost_usd');
    }
    expect(chatRequests()).toHaveLength(0);
    expect(await storedBatch(id)).toMatchObject({ status: 'done' });

    const second = await startAndFinish({ models: [boom], dataset: { id: null, name: 'T', rows: rows('a') } });
    const [failed] = await storedCells(second);
    expect(failed.result?.error).toContain('upstream broke');
    expect(failed.result).toHaveProperty('cost_usd', null);
    await store().run(second);
    expect(chatRequests()).toHaveLength(1);
  });

  it('load turns a batch left running into stopped, in memory and in the database; open loads cells once', async () => {
    const id = await startAndFinish();
    await EvalDb.setBatchStatus(id, 'running', null);
    useEvalStore.setState({ ...INITIAL_EVAL_STATE });
    await store().load();
    expect(store().batches[0]).toMatchObject({ id, status: 'stopped' });
    expect(await storedBatch(id)).toMatchObject({ status: 'stopped' });

    await store().open(id);
    expect(store().cells[id]).toHaveLength(3);
    const spy = vi.spyOn(EvalDb, 'selectBatchCells');
    await store().open(id);
    expect(spy).not.toHaveBeenCalled();
  });

  it('datasets: saved to the front of the list, removed with their batches kept unreferenced', async () => {
    const base = { columns: ['topic'], rows: rows('x'), created_at: '2026-03-01T00:00:00.000Z' };
    await store().saveDataset({ id: 'd1', name: 'One', ...base, updated_at: '2026-03-01T00:00:00.000Z' });
    await store().saveDataset({ id: 'd2', name: 'Two', ...base, updated_at: '2026-03-02T00:00:00.000Z' });
    await store().saveDataset({ id: 'd1', name: 'One again', ...base, updated_at: '2026-03-03T00:00:00.000Z' });
    expect(store().datasets.map((d) => d.name)).toEqual(['One again', 'Two']);

    const id = await startAndFinish({ dataset: { id: 'd1', name: 'One again', rows: rows('x') } });
    await store().removeDataset('d1');
    expect(store().datasets.map((d) => d.id)).toEqual(['d2']);
    expect(store().batches.find((b) => b.id === id)?.dataset_id).toBeNull();
    expect((await storedBatch(id)).dataset_id).toBeNull();
  });

  it('a result the database refuses twice stays on screen, counts as missing and leaves the batch stopped', async () => {
    // A test-only trigger refuses the insert of one cell.
    await (await db()).execute(
      "CREATE TRIGGER refuse_cell BEFORE INSERT ON batch_cells WHEN NEW.row_index = 1 BEGIN SELECT RAISE(ABORT, 'refused for the test'); END",
    );
    let id = '';
    try {
      const spy = vi.spyOn(EvalDb, 'saveCellResult');
      id = await startAndFinish();
      expect(spy.mock.calls.filter(([cell]) => cell.row_index === 1)).toHaveLength(2);
    } finally {
      await (await db()).execute('DROP TRIGGER IF EXISTS refuse_cell');
    }
    expect(store().cells[id].find((c) => c.row_index === 1)?.result?.output).toBe('re: About lakes');
    expect((await storedCells(id)).map((c) => c.row_index).sort()).toEqual([0, 2]);
    expect(store().batches[0]).toMatchObject({ status: 'stopped', finished_at: null });
    expect(await storedBatch(id)).toMatchObject({ status: 'stopped', finished_at: null });
    const unsaved = store().takeUnsaved(id);
    expect(unsaved?.count).toBe(1);
    expect(String(unsaved?.error)).toContain('refused for the test');
    expect(store().takeUnsaved(id)).toBeNull();
  });

  it('a save refused once is stored on its retry', async () => {
    vi.spyOn(EvalDb, 'saveCellResult').mockRejectedValueOnce('busy');
    const id = await startAndFinish();
    expect(await storedCells(id)).toHaveLength(3);
    expect(await storedBatch(id)).toMatchObject({ status: 'done' });
    expect(store().takeUnsaved(id)).toBeNull();
  });

  it('a note left by clicking a rating of the same cell keeps both, on screen and stored', async () => {
    const id = await startAndFinish();
    const ref: CellRef = { variant: 0, row_index: 0, model_key: echo.key };
    // Blur saves the note and the click rates at once; neither waits for the other.
    await Promise.all([store().setNote(id, ref, 'too long'), store().rate(id, ref, 5)]);
    const shown = store().cells[id].find((c) => cellKey(c) === cellKey(ref))!;
    const [stored] = (await storedCells(id)).filter((c) => cellKey(c) === cellKey(ref));
    for (const cell of [shown, stored] as BatchCell[]) {
      expect([cell.rating, cell.note, cell.result?.output]).toEqual([5, 'too long', 're: About rivers']);
    }
    // A failed save rejects and leaves memory as it was; the next one starts from there.
    await expect(store().rate(id, ref, 9)).rejects.toMatch(/CHECK constraint failed/);
    await store().rate(id, ref, null);
    const after = store().cells[id].find((c) => cellKey(c) === cellKey(ref))!;
    expect([after.rating, after.note]).toEqual([null, 'too long']);
  });

  it('rating a cell that has no result yet keeps the result that arrives later', async () => {
    const id = await store().start(input({ models: [slow], dataset: { id: null, name: 'T', rows: rows('a') } }));
    await until(() => callsInFlight() === 1, 'the call in flight');
    const ref: CellRef = { variant: 0, row_index: 0, model_key: slow.key };
    await store().rate(id, ref, 2);
    hang.release();
    await until(() => store().runningId === null, 'the batch to end');
    const [stored] = await storedCells(id);
    expect([stored.rating, stored.result?.output]).toEqual([2, 'partial late']);
    const shown = store().cells[id][0];
    expect([shown.rating, shown.result?.output]).toEqual([2, 'partial late']);
    expect(missingCells(store().batches[0], store().cells[id])).toEqual([]);
    expect(batchGrid(store().batches[0])).toHaveLength(1);
  });
});
