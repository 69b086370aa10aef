// Types for the page tests, which share the fake provider with the end-to-end tests.
export type Step =
  | { delayMs?: number; text?: string; wait?: Promise<unknown>; finish?: [reason: string, input: number, output: number] }
  | { status: number; body?: string };

export interface FakeRequest {
  method: string;
  url: string;
  model: string;
  body: Record<string, any> | null;
  headers: Record<string, string | string[] | undefined>;
}

export interface SseFake {
  origin: string;
  requests: FakeRequest[];
  writes: Array<{ model: string; text: string; at: number }>;
  cut: string[];
  close(): Promise<void>;
}

export function startSseFake(
  script?: (model: string, request: Record<string, any>) => Step[] | null | undefined,
  options?: { models?: Array<string | { id: string; name?: string }> },
): Promise<SseFake>;
export function hold(): { promise: Promise<void>; release: () => void };
export function now(): number;
export function sseText(text: string): string;
export function sseFinish(reason: string, input: number, output: number): string;
export function ollamaText(text: string): string;
export function ollamaFinish(reason: string, input: number, output: number): string;
