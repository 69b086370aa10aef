import { describe, expect, it } from 'vitest';
import { costUsd, formatCost, paneKey, priceFor, PRICES, providerOf } from './prices';

describe('priceFor', () => {
  it.each<[string, string, readonly [number, number] | null]>([
    ['openai', 'GPT-4o', [2.5, 10]],
    ['gemini', 'models/gemini-2.5-pro', [1.25, 10]],
    ['gemini', 'models/models/gemini-2.5-pro', null], // only one prefix goes
    ['gemini', 'gemini-2.5-flash-lite', [0.1, 0.4]],
    ['gemini', 'gemini-2.5-flash-latest', [0.3, 2.5]],
    ['gemini', 'gemini-2.5-flash-latest-x', null],
    ['claude', 'claude-opus-4-1-20250805', [15, 75]], // the longer family wins
    ['claude', 'claude-opus-4-20250514', [15, 75]],
    ['openai', 'gpt-4o-2024-08-06', [2.5, 10]],
    ['openai', 'gpt-4o-mini-2024-07-18', [0.15, 0.6]],
    ['openai', 'gpt-5.1-codex', null],
    ['openai', 'gpt-5.1', [1.25, 10]],
    ['openai', 'o3-mini-high', null], // a variant does not fall back to o3
    ['openai', 'o3-2025-04-16', [2, 8]],
    ['ollama', 'anything', [0, 0]],
    ['custom', 'gpt-4o', null],
    ['', 'gpt-4o', null],
    ['toString', 'gpt-4o', null],
    ['claude', 'gpt-4o', null],
  ])('%s %s', (provider, id, expected) => {
    expect(priceFor(provider, id)).toEqual(expected);
  });

  it('holds the 58 rows', () => {
    expect(Object.values(PRICES).reduce((n, t) => n + t.size, 0)).toBe(58);
  });
});

describe('costUsd and formatCost', () => {
  it.each<[string, string, number | null, number | null, number | null, string | null]>([
    ['claude', 'claude-haiku-5-5', 1000, 2000, 0.0011, '$0.0011'],
    ['ollama', 'llama3', 10, 20, 0, 'free'],
    ['ollama', 'llama3', null, 20, null, null],
    ['openai', 'gpt-4o', 5, null, null, null],
    ['custom', 'x', 5, 5, null, null],
    ['openai', 'gpt-4o', 1_000_000, 1_000_000, 12.5, '$12.50'],
  ])('%s %s %s→%s', (provider, id, input, output, cost, text) => {
    const got = costUsd(provider, id, input, output);
    if (cost === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(cost, 12);
    if (text !== null) expect(formatCost(got!)).toBe(text);
  });

  it.each([
    [0, 'free'],
    [0.00005, '<$0.0001'],
    [0.0001, '$0.0001'],
    [0.00999, '$0.0100'],
    [0.01, '$0.010'],
    [0.5, '$0.500'],
    [1, '$1.00'],
    [12.3456, '$12.35'],
  ])('formatCost(%s) = %s', (amount, text) => {
    expect(formatCost(amount)).toBe(text);
  });
});

describe('providerOf and paneKey', () => {
  it.each([
    [{ provider: 'ollama', model_id: 'gpt-4o' }, 'ollama'],
    [{ provider: '', model_id: 'gemini-1.5-pro' }, 'gemini'],
    [{ model_id: 'claude-haiku-4-5-20251001' }, 'claude'],
    [{ provider: null, model_id: 'o4-mini' }, 'openai'],
    [{ model_id: 'GPT-x' }, 'openai'],
    [{ model_id: 'Claude-3' }, 'claude'],
    [{ model_id: 'gemini-x' }, 'gemini'],
    [{ model_id: 'omni' }, 'custom'],
    [{ model_id: 'llama3' }, 'custom'],
  ])('providerOf %j is %s', (result, provider) => {
    expect(providerOf(result)).toBe(provider);
  });

  it.each([
    [{ key: 'custom:e:m', model_id: 'm' }, 'custom:e:m'],
    [{ key: null, model_id: 'm' }, 'm'],
    [{ key: '', model_id: 'm' }, 'm'],
    [{ model_id: 'm' }, 'm'],
  ])('paneKey %j is %s', (result, key) => {
    expect(paneKey(result)).toBe(key);
  });
});
