// Small batches and cells for the Evaluate tests.
import type { ModelConfig, ModelResult } from '../models/records';
import type { Batch, BatchCell, CellRef } from './evalRecords';
import { rowOf } from './rows';

export const modelA: ModelConfig = { key: 'openai:gpt-6-luna', id: 'gpt-6-luna', name: 'GPT-6 Luna', provider: 'openai' };
export const modelB: ModelConfig = { key: 'ollama:llama3', id: 'llama3', name: 'Llama 3', provider: 'ollama' };

export function sampleBatch(fields: Partial<Batch> = {}): Batch {
  return {
    id: 'batch-1',
    prompt_id: null,
    prompt_title: 'Summarise',
    variants: [{ label: 'Current · Mar 4', content: 'Sum up {{topic}}', version_id: null }],
    dataset_id: null,
    dataset_name: 'Topics',
    rows: [rowOf([['topic', 'rivers']]), rowOf([['topic', 'lakes']]), rowOf([['topic', 'seas']])],
    models: [modelA, modelB],
    params: {},
    concurrency: 4,
    status: 'done',
    created_at: '2026-03-04T10:00:00.000Z',
    finished_at: null,
    ...fields,
  };
}

export function sampleResult(fields: Partial<ModelResult> = {}): ModelResult {
  return {
    key: modelA.key,
    model_id: modelA.id,
    model_name: modelA.name,
    provider: modelA.provider,
    output: 'An answer',
    tokens_used: 30,
    input_tokens: 10,
    output_tokens: 20,
    latency_ms: 1200,
    finish: 'stop',
    error: null,
    cost_usd: 0.000011,
    ...fields,
  };
}

export function sampleCell(ref: CellRef, fields: Partial<BatchCell> = {}): BatchCell {
  return { batch_id: 'batch-1', ...ref, result: null, rating: null, note: '', updated_at: '2026-03-04T10:01:00.000Z', ...fields };
}
