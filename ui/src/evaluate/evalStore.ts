import { create } from 'zustand';
import { newId, nowIso } from '../db';
import { invoke } from '../ipc';
import { useLibraryStore } from '../library/libraryStore';
import { useModelSettingsStore } from '../models/modelSettingsStore';
import type { ModelConfig, Params, RunOutput } from '../models/records';
import { emptyResult, withCost } from '../runner/runRecordHelpers';
import { errorText } from '../toast';
import { BatchLimits, missingCells } from './batchGrid';
import { EvalDb } from './evalDb';
import type { Batch, BatchCell, BatchVariant, CellRef, CellResult, Dataset } from './evalRecords';
import type { Row } from './rows';
import { runPool } from './runPool';

export const ALREADY_RUNNING = 'A batch is already running. Stop it or wait for it to finish.';
export const INCOMPLETE_BATCH = 'A batch needs a prompt, rows and models.';
export const STOP_BEFORE_DELETE = 'Stop the batch before deleting it.';
export const NO_RESPONSE = 'No response received';
export const RUN_FAILED = 'Run failed: ';

export interface StartInput {
  prompt: { id: string; title: string } | null;
  variants: BatchVariant[];
  dataset: { id: string | null; name: string; rows: Row[] };
  models: ModelConfig[];
  params: Params;
  concurrency: number;
}

/** Results of one run that stayed unstored after a retry: how many, and the first failure. */
export interface UnsavedResults {
  count: number;
  error: unknown;
}

export interface EvalState {
  /** Most recently updated first. */
  datasets: Dataset[];
  /** Newest first. */
  batches: Batch[];
  /** Batch id to its loaded cells; a batch without an entry has not been opened. */
  cells: Record<string, BatchCell[]>;
  /** The batch whose cells this page is running. */
  runningId: string | null;
  /** From a stop request until the run ends. */
  stopping: boolean;
  /** Per batch, the results its last run could not store; taken by the batch view to report. */
  unsaved: Record<string, UnsavedResults>;
}

export interface EvalStore extends EvalState {
  load(): Promise<void>;
  open(id: string): Promise<void>;
  saveDataset(dataset: Dataset): Promise<void>;
  removeDataset(id: string): Promise<void>;
  start(input: StartInput): Promise<string>;
  run(id: string): Promise<void>;
  stop(): void;
  rate(batchId: string, ref: CellRef, rating: number | null): Promise<void>;
  setNote(batchId: string, ref: CellRef, note: string): Promise<void>;
  remove(id: string): Promise<void>;
  /** The unstored results of the batch's last run, once; null when there are none to report. */
  takeUnsaved(batchId: string): UnsavedResults | null;
}

export const INITIAL_EVAL_STATE: Readonly<EvalState> = Object.freeze({
  datasets: [],
  batches: [],
  cells: {},
  runningId: null,
  stopping: false,
  unsaved: {},
});

/** Run ids of the batch calls in flight. */
const inFlightRuns = new Set<string>();

/** How many batch calls are in flight now. */
export const callsInFlight = (): number => inFlightRuns.size;

const sameCell = (a: CellRef, b: CellRef) =>
  a.variant === b.variant && a.row_index === b.row_index && a.model_key === b.model_key;

function emptyCell(batchId: string, ref: CellRef): BatchCell {
  return {
    batch_id: batchId,
    variant: ref.variant,
    row_index: ref.row_index,
    model_key: ref.model_key,
    result: null,
    rating: null,
    note: '',
    updated_at: nowIso(),
  };
}

/** The concurrency as stored: rounded, 0 or not a number gives 4, held between 1 and 8. */
export function batchConcurrency(requested: number): number {
  const rounded = Math.round(Number(requested));
  const wanted = rounded === 0 || Number.isNaN(rounded) ? BatchLimits.DEFAULT_CONCURRENCY : rounded;
  return Math.min(BatchLimits.MAX_CONCURRENCY, Math.max(1, wanted));
}

function withoutKey<T>(map: Record<string, T>, key: string): Record<string, T> {
  if (!Object.hasOwn(map, key)) return map;
  const { [key]: _gone, ...rest } = map;
  return rest;
}

export const useEvalStore = create<EvalStore>()((set, get) => {
  const findCell = (batchId: string, ref: CellRef): BatchCell =>
    get().cells[batchId]?.find((c) => sameCell(c, ref)) ?? emptyCell(batchId, ref);

  const putCell = (cell: BatchCell) =>
    set((s) => {
      const list = s.cells[cell.batch_id] ?? [];
      const at = list.findIndex((c) => sameCell(c, cell));
      const next = at < 0 ? [...list, cell] : list.map((c, i) => (i === at ? cell : c));
      return { cells: { ...s.cells, [cell.batch_id]: next } };
    });

  const patchBatch = (id: string, fields: Partial<Batch>) =>
    set((s) => ({ batches: s.batches.map((b) => (b.id === id ? { ...b, ...fields } : b)) }));

  /** One cell as one quiet call; null when it was cancelled by a stop. */
  async function runCell(batch: Batch, ref: CellRef): Promise<CellResult | null> {
    const model = batch.models.find((m) => m.key === ref.model_key)!;
    const runId = newId();
    inFlightRuns.add(runId);
    try {
      const output = await invoke<RunOutput>('run_prompt_multi', {
        request: {
          run_id: runId,
          prompt_text: batch.variants[ref.variant]?.content ?? '',
          variables: batch.rows[ref.row_index] ?? {},
          models: [model],
          params: batch.params,
          ollama_url: useModelSettingsStore.getState().ollamaUrl,
          quiet: true,
        },
      });
      const first = output?.results?.[0];
      if (first?.finish === 'cancelled' && get().stopping) return null;
      return withCost(first ?? { ...emptyResult(model), error: NO_RESPONSE });
    } catch (error) {
      return { ...emptyResult(model), error: RUN_FAILED + errorText(error) };
    } finally {
      inFlightRuns.delete(runId);
    }
  }

  // A refused save is tried once more before the result counts as unstored.
  async function storeResult(cell: BatchCell): Promise<void> {
    try {
      await EvalDb.saveCellResult(cell);
    } catch {
      await EvalDb.saveCellResult(cell);
    }
  }

  // Ratings and notes of one cell are saved one after the other, each from the cell as the
  // previous save left it: a note left by clicking a rating of the same cell keeps both.
  const cellSaves = new Map<string, Promise<void>>();
  function saveCellFields(batchId: string, ref: CellRef, fields: Pick<BatchCell, 'rating'> | Pick<BatchCell, 'note'>) {
    const key = `${batchId}|${ref.variant}|${ref.row_index}|${ref.model_key}`;
    const previous = cellSaves.get(key) ?? Promise.resolve();
    const save = previous.then(async () => {
      const cell = { ...findCell(batchId, ref), ...fields, updated_at: nowIso() };
      await EvalDb.saveCellRating(cell);
      // A result stored meanwhile stays: the save above left that column alone.
      putCell({ ...findCell(batchId, ref), rating: cell.rating, note: cell.note, updated_at: cell.updated_at });
    });
    const settled = save.catch(() => {});
    cellSaves.set(key, settled);
    void settled.then(() => {
      if (cellSaves.get(key) === settled) cellSaves.delete(key);
    });
    return save;
  }

  return {
    ...INITIAL_EVAL_STATE,

    async load() {
      const [datasets, batches] = await Promise.all([EvalDb.selectDatasets(), EvalDb.selectBatches()]);
      // A batch left running by a page that is gone was interrupted.
      const running = get().runningId;
      const interrupted = new Set(batches.filter((b) => b.status === 'running' && b.id !== running).map((b) => b.id));
      await Promise.all([...interrupted].map((id) => EvalDb.setBatchStatus(id, 'stopped', null)));
      set({
        datasets,
        batches: batches.map((b) => (interrupted.has(b.id) ? { ...b, status: 'stopped' } : b)),
      });
    },

    async open(id) {
      if (get().cells[id]) return;
      const cells = await EvalDb.selectBatchCells(id);
      // A run may have started putting cells meanwhile; those are newer.
      set((s) => (s.cells[id] ? {} : { cells: { ...s.cells, [id]: cells } }));
    },

    async saveDataset(dataset) {
      await EvalDb.upsertDataset(dataset);
      set((s) => ({ datasets: [dataset, ...s.datasets.filter((d) => d.id !== dataset.id)] }));
    },

    async removeDataset(id) {
      await EvalDb.deleteDataset(id);
      set((s) => ({
        datasets: s.datasets.filter((d) => d.id !== id),
        batches: s.batches.map((b) => (b.dataset_id === id ? { ...b, dataset_id: null } : b)),
      }));
    },

    async start({ prompt, variants, dataset, models, params, concurrency }) {
      if (get().runningId !== null) throw new Error(ALREADY_RUNNING);
      if (variants.length === 0 || dataset.rows.length === 0 || models.length === 0) throw new Error(INCOMPLETE_BATCH);
      const batch: Batch = {
        id: newId(),
        prompt_id: prompt ? prompt.id : null,
        prompt_title: prompt ? prompt.title : 'Ad hoc',
        variants,
        dataset_id: dataset.id,
        dataset_name: dataset.name,
        rows: dataset.rows,
        models,
        params,
        concurrency: batchConcurrency(concurrency),
        status: 'running',
        created_at: nowIso(),
        finished_at: null,
      };
      await EvalDb.insertBatch(batch);
      set((s) => ({ batches: [batch, ...s.batches], cells: { ...s.cells, [batch.id]: [] } }));
      if (prompt) useLibraryStore.getState().markUsed(prompt.id).catch(() => {});
      get()
        .run(batch.id)
        .catch(() => {});
      return batch.id;
    },

    async run(id) {
      if (get().runningId !== null) return;
      if (!get().batches.some((b) => b.id === id)) return;
      // Set before anything is awaited, so no second run can slip in.
      set({ runningId: id, stopping: false });
      const unsaved: unknown[] = [];
      try {
        await get().open(id);
        patchBatch(id, { status: 'running', finished_at: null });
        await EvalDb.setBatchStatus(id, 'running', null);
        const batch = get().batches.find((b) => b.id === id)!;
        const work = missingCells(batch, get().cells[id] ?? []);
        await runPool(
          work,
          batch.concurrency,
          async (ref) => {
            const result = await runCell(batch, ref);
            if (!result) return;
            const cell = { ...findCell(id, ref), result, updated_at: nowIso() };
            putCell(cell);
            try {
              await storeResult(cell);
            } catch (error) {
              unsaved.push(error);
            }
          },
          () => get().stopping,
        );
      } finally {
        // A result shown but not stored is still missing from the batch.
        const batch = get().batches.find((b) => b.id === id);
        const missing = batch ? missingCells(batch, get().cells[id] ?? []).length + unsaved.length : 1;
        const status = missing === 0 ? 'done' : 'stopped';
        const finished_at = missing === 0 ? nowIso() : null;
        patchBatch(id, { status, finished_at });
        // The run ends once its status is stored, so what the view shows as ended is on disk.
        try {
          await EvalDb.setBatchStatus(id, status, finished_at);
        } finally {
          set((s) => ({
            runningId: null,
            stopping: false,
            unsaved:
              unsaved.length > 0
                ? { ...s.unsaved, [id]: { count: unsaved.length, error: unsaved[0] } }
                : withoutKey(s.unsaved, id),
          }));
        }
      }
    },

    stop() {
      if (get().runningId === null) return;
      set({ stopping: true });
      for (const runId of inFlightRuns) invoke('cancel_run', { runId, key: null }).catch(() => {});
    },

    rate(batchId, ref, rating) {
      return saveCellFields(batchId, ref, { rating });
    },

    setNote(batchId, ref, note) {
      return saveCellFields(batchId, ref, { note });
    },

    async remove(id) {
      if (get().runningId === id) throw new Error(STOP_BEFORE_DELETE);
      await EvalDb.deleteBatch(id);
      set((s) => ({
        batches: s.batches.filter((b) => b.id !== id),
        cells: withoutKey(s.cells, id),
        unsaved: withoutKey(s.unsaved, id),
      }));
    },

    takeUnsaved(batchId) {
      const found = get().unsaved[batchId];
      if (!found) return null;
      set((s) => ({ unsaved: withoutKey(s.unsaved, batchId) }));
      return found;
    },
  };
});
