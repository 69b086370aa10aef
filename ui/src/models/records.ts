// The records that cross the command boundary for runs and model lists, as the core writes and
// reads them (snake_case keys). The page stores results with one key of its own, `cost_usd`.

export type ProviderId = 'claude' | 'openai' | 'gemini' | 'ollama' | 'custom';

/** A model entry; keys in this order, `endpoint_id` only for custom endpoints. */
export interface ModelConfig {
  key: string;
  id: string;
  name: string;
  provider: string;
  endpoint_id?: string;
}

export interface Params {
  system?: string | null;
  temperature?: number | null;
  top_p?: number | null;
  max_tokens?: number | null;
}

export interface ModelResult {
  key?: string | null;
  model_id: string;
  model_name: string;
  provider?: string | null;
  output: string;
  tokens_used: number;
  input_tokens?: number | null;
  output_tokens?: number | null;
  latency_ms: number;
  finish?: string | null;
  error?: string | null;
  /** Estimated US dollars, set once when the result reached the page; null when unknown. */
  cost_usd?: number | null;
}

export interface RunRequest {
  run_id: string;
  prompt_text: string;
  variables: Record<string, string>;
  models: ModelConfig[];
  params: Params;
  ollama_url: string;
}

export interface ModelDelta {
  run_id: string;
  key: string;
  text: string;
}

export type ModelResultEvent = ModelResult & { run_id: string };

export interface RunOutput {
  filled_prompt: string;
  results: ModelResult[];
}

/** One model a provider offers, from `list_models`. */
export interface ModelListEntry {
  id: string;
  name: string;
}
