import type { RunRecord } from '../history/runHistoryDb';
import { costUsd, paneKey } from '../models/prices';
import type { ModelConfig, ModelResult, Params, RunOutput } from '../models/records';

/** The most a provider request can carry as max tokens. */
export const MAX_TOKENS_CAP = 4_294_967_295;

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The parameters as they are sent: blanks, non-numbers and counts below 1 left out. */
export function normalizeParams(params: Params | null | undefined): Params {
  const out: Params = {};
  if (!params) return out;
  if (typeof params.system === 'string' && params.system.trim() !== '') out.system = params.system;
  if (finite(params.temperature)) out.temperature = params.temperature;
  if (finite(params.top_p)) out.top_p = params.top_p;
  if (finite(params.max_tokens)) {
    // Rounded first, so 0.4 is dropped rather than sent as 0, which providers refuse.
    const rounded = Math.round(params.max_tokens);
    if (rounded >= 1) out.max_tokens = Math.min(rounded, MAX_TOKENS_CAP);
  }
  return out;
}

/** The pane of a model before anything arrived. */
export function emptyResult(model: ModelConfig): ModelResult {
  return {
    key: model.key,
    model_id: model.id,
    model_name: model.name,
    provider: model.provider,
    output: '',
    tokens_used: 0,
    latency_ms: 0,
  };
}

/** The result with its estimated cost; made once, when the result reaches the page. */
export function withCost(result: ModelResult): ModelResult {
  return {
    ...result,
    cost_usd: costUsd(result.provider ?? '', result.model_id, result.input_tokens, result.output_tokens),
  };
}

export interface RunPrompt {
  id: string;
  title: string;
}

export function buildRunRecord(
  id: string,
  prompt: RunPrompt | null,
  variables: Record<string, string>,
  params: Params | null | undefined,
  models: readonly ModelConfig[],
  output: RunOutput,
  createdAt: string,
): RunRecord {
  return {
    id,
    prompt_id: prompt ? prompt.id : null,
    prompt_title: prompt ? prompt.title : 'Ad hoc',
    filled_prompt: output.filled_prompt,
    variables,
    params: params ?? {},
    results: models.map((model) => {
      const result = output.results.find((r) => paneKey(r) === model.key);
      return withCost(result ?? { ...emptyResult(model), error: 'No response received' });
    }),
    created_at: createdAt,
  };
}

export function replaceResult(results: readonly ModelResult[], result: ModelResult): ModelResult[] {
  const key = paneKey(result);
  const at = results.findIndex((r) => paneKey(r) === key);
  if (at < 0) return [...results, result];
  return results.map((r, i) => (i === at ? result : r));
}

/** Entries of other panes keep their identity, so only the changed pane renders again. */
export function appendDelta(results: readonly ModelResult[], key: string, text: string): ModelResult[] {
  return results.map((r) => (paneKey(r) === key ? { ...r, output: r.output + text } : r));
}

export function totalCost(results: readonly ModelResult[]): number | null {
  let sum: number | null = null;
  for (const r of results) if (r.cost_usd != null) sum = (sum ?? 0) + r.cost_usd;
  return sum;
}
