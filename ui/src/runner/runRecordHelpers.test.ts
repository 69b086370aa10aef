import { describe, expect, it } from 'vitest';
import { modelEntry } from '../models/modelCatalog';
import type { ModelResult, Params } from '../models/records';
import {
  appendDelta,
  buildRunRecord,
  emptyResult,
  normalizeParams,
  replaceResult,
  totalCost,
  withCost,
} from './runRecordHelpers';

describe('normalizeParams', () => {
  it.each<[string, Params, Params]>([
    ['max tokens 1000.4', { max_tokens: 1000.4 }, { max_tokens: 1000 }],
    ['max tokens 1000.5 rounds up', { max_tokens: 1000.5 }, { max_tokens: 1001 }],
    ['max tokens 0', { max_tokens: 0 }, {}],
    ['max tokens 0.4 (would be 0)', { max_tokens: 0.4 }, {}],
    ['max tokens 0.5 (rounds to 1)', { max_tokens: 0.5 }, { max_tokens: 1 }],
    ['max tokens -3', { max_tokens: -3 }, {}],
    ['max tokens NaN', { max_tokens: NaN }, {}],
    ['max tokens 5e9 capped', { max_tokens: 5e9 }, { max_tokens: 4_294_967_295 }],
    ['max tokens Infinity', { max_tokens: Infinity }, {}],
    ['blank system', { system: ' \n\t ' }, {}],
    ['system kept untrimmed', { system: '  Be brief.\n' }, { system: '  Be brief.\n' }],
    ['temperature 0 and top-p 1', { temperature: 0, top_p: 1 }, { temperature: 0, top_p: 1 }],
    ['NaN and null dropped', { temperature: NaN, top_p: null, system: null }, {}],
    ['text where a number belongs', { temperature: '0.5' as unknown as number }, {}],
  ])('%s', (_, params, expected) => {
    expect(normalizeParams(params)).toEqual(expected);
  });

  it('writes the keys in the record order', () => {
    const sent = normalizeParams({ max_tokens: 10, top_p: 0.9, temperature: 1, system: 's' });
    expect(Object.keys(sent)).toEqual(['system', 'temperature', 'top_p', 'max_tokens']);
    expect(normalizeParams(undefined)).toEqual({});
  });
});

const haiku = modelEntry('claude', 'claude-haiku-5-5', 'Claude Haiku 5.5');
const llama = modelEntry('ollama', 'llama3');
const custom = modelEntry('custom', 'm', 'M', 'e1');

function result(model: typeof haiku, patch: Partial<ModelResult> = {}): ModelResult {
  return { ...emptyResult(model), output: 'answer', latency_ms: 900, finish: 'stop', error: null, input_tokens: 1000, output_tokens: 2000, tokens_used: 2000, ...patch };
}

describe('run records', () => {
  it('emptyResult is the pane before anything arrives', () => {
    expect(emptyResult(custom)).toEqual({
      key: 'custom:e1:m',
      model_id: 'm',
      model_name: 'M',
      provider: 'custom',
      output: '',
      tokens_used: 0,
      latency_ms: 0,
    });
  });

  it.each<[string, Partial<ModelResult>, number | null]>([
    ['a priced model', {}, 0.0011],
    ['no provider on the result', { provider: '' }, null],
    ['a missing count', { output_tokens: null }, null],
  ])('withCost: %s', (_, patch, cost) => {
    const got = withCost(result(haiku, patch)).cost_usd;
    if (cost === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(cost, 12);
  });

  it('buildRunRecord: one result per model in order, "No response received" for a missing one', () => {
    const output = {
      filled_prompt: 'Hi Ana',
      results: [result(llama, { output: 'from llama' }), result(haiku, { key: null, model_id: 'claude:claude-haiku-5-5' })],
    };
    const record = buildRunRecord('r1', { id: 'p1', title: 'Greeting' }, { name: 'Ana' }, { max_tokens: 5 }, [haiku, custom, llama], output, '2026-03-01T10:00:00.000Z');
    expect(record).toMatchObject({
      id: 'r1',
      prompt_id: 'p1',
      prompt_title: 'Greeting',
      filled_prompt: 'Hi Ana',
      variables: { name: 'Ana' },
      params: { max_tokens: 5 },
      created_at: '2026-03-01T10:00:00.000Z',
    });
    // A result without a key is matched by its model id.
    expect(record.results.map((r) => [r.model_id, r.error ?? null, r.cost_usd])).toEqual([
      ['claude:claude-haiku-5-5', null, null],
      ['m', 'No response received', null],
      ['llama3', null, 0],
    ]);
    expect(record.results[1]).toMatchObject({ key: 'custom:e1:m', output: '', latency_ms: 0 });
    const adHoc = buildRunRecord('r2', null, {}, null, [], { filled_prompt: 'x', results: [] }, 't');
    expect(adHoc).toMatchObject({ prompt_id: null, prompt_title: 'Ad hoc', params: {}, results: [] });
  });

  it('replaceResult and appendDelta address panes by key and leave the others untouched', () => {
    const panes = [emptyResult(haiku), emptyResult(llama)];
    const grown = appendDelta(appendDelta(panes, llama.key, 'Hel'), llama.key, 'lo');
    expect(grown.map((r) => r.output)).toEqual(['', 'Hello']);
    expect(grown[0]).toBe(panes[0]);
    expect(appendDelta(panes, 'nobody', 'x').map((r) => r.output)).toEqual(['', '']);

    const done = result(llama, { output: 'Hello there' });
    const replaced = replaceResult(grown, done);
    expect(replaced).toEqual([panes[0], done]);
    expect(replaced[0]).toBe(panes[0]);
    expect(replaceResult([panes[0]], done)).toEqual([panes[0], done]);
  });

  it.each<[string, Array<number | null | undefined>, number | null]>([
    ['none set', [null, undefined], null],
    ['no results', [], null],
    ['some set', [0.5, null, 0.25], 0.75],
    ['a free one', [0, null], 0],
  ])('totalCost: %s', (_, costs, total) => {
    const results = costs.map((c) => ({ ...emptyResult(haiku), cost_usd: c }));
    expect(totalCost(results)).toBe(total);
  });
});
