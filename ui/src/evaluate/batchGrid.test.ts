import { describe, expect, it } from 'vitest';
import {
  average,
  batchGrid,
  batchProgress,
  cellKey,
  compareVariants,
  formatChange,
  formatRating,
  missingCells,
  missingCount,
  modelSummary,
  neededVariables,
  variantLetter,
} from './batchGrid';
import { modelA, modelB, sampleBatch, sampleCell, sampleResult } from './testBatches';

const twoVariants = sampleBatch({
  variants: [
    { label: 'Version · Mar 1', content: 'Old {{topic}}', version_id: 'v1' },
    { label: 'Current · Mar 4', content: 'New {{topic}} in {{style}}', version_id: null },
  ],
});

describe('the grid', () => {
  it('keys and letters', () => {
    expect(cellKey({ variant: 0, row_index: 3, model_key: 'openai:gpt-6-luna' })).toBe('0|3|openai:gpt-6-luna');
    expect([variantLetter(0), variantLetter(1)]).toEqual(['A', 'B']);
  });

  it('3 rows x 2 variants x 2 models: 12 cells, rows first, then variants, then models', () => {
    const grid = batchGrid(twoVariants);
    expect(grid).toHaveLength(12);
    expect(grid.slice(0, 5).map(cellKey)).toEqual([
      `0|0|${modelA.key}`,
      `0|0|${modelB.key}`,
      `1|0|${modelA.key}`,
      `1|0|${modelB.key}`,
      `0|1|${modelA.key}`,
    ]);
  });

  it('missing cells: a rated cell without a result is missing, an error result is done', () => {
    const batch = sampleBatch({ models: [modelA] });
    const cells = [
      sampleCell({ variant: 0, row_index: 0, model_key: modelA.key }, { rating: 4 }),
      sampleCell({ variant: 0, row_index: 1, model_key: modelA.key }, { result: sampleResult({ error: 'Rate limited' }) }),
    ];
    expect(missingCells(batch, cells).map(cellKey)).toEqual([`0|0|${modelA.key}`, `0|2|${modelA.key}`]);
    expect(missingCount(batch, cells)).toBe(2);
    // Cells outside the grid (a model or row the batch doesn't have) count for nothing.
    const outside = [...cells, sampleCell({ variant: 0, row_index: 7, model_key: modelA.key }, { result: sampleResult() }), sampleCell({ variant: 0, row_index: 2, model_key: 'gone' }, { result: sampleResult() })];
    expect(missingCount(batch, outside)).toBe(missingCells(batch, outside).length);
    expect(batchProgress(batch, cells)).toEqual({ total: 3, done: 1, errors: 1 });
  });

  it('needed variables: each name once, in order across the variants', () => {
    expect(neededVariables(twoVariants.variants)).toEqual(['topic', 'style']);
  });
});

describe('summaries', () => {
  it('per variant and model: counts, averages, up and down, cost and time without errors', () => {
    const batch = sampleBatch({
      models: [modelA],
      rows: Array.from({ length: 6 }, () => Object.create(null)),
    });
    const ratings = [5, 4, 3, 2, 1];
    const cells = ratings.map((rating, row_index) =>
      sampleCell({ variant: 0, row_index, model_key: modelA.key }, { rating, result: sampleResult({ latency_ms: 1000 * (row_index + 1), cost_usd: row_index === 0 ? null : 0.5 }) }),
    );
    cells.push(sampleCell({ variant: 0, row_index: 5, model_key: modelA.key }, { result: sampleResult({ error: 'x', latency_ms: 99_000, cost_usd: 0.5 }) }));
    cells.push(sampleCell({ variant: 0, row_index: 9, model_key: modelA.key }, { rating: 1, result: sampleResult() })); // outside the rows
    expect(modelSummary(batch, cells)).toEqual([
      { variant: 0, key: modelA.key, name: modelA.name, total: 6, done: 6, errors: 1, rated: 5, avg: 3, up: 2, down: 2, cost: 2.5, avgLatency: 3000 },
    ]);
  });

  it('no ratings, no results: averages, cost and time are null', () => {
    const [entry] = modelSummary(sampleBatch({ models: [modelB] }), []);
    expect(entry).toMatchObject({ total: 3, done: 0, rated: 0, avg: null, cost: null, avgLatency: null });
    expect(average([])).toBeNull();
  });

  it('compareVariants: A 2 and B 4 on one row, only A on another', () => {
    const batch = { ...twoVariants, models: [modelA] };
    const cells = [
      sampleCell({ variant: 0, row_index: 0, model_key: modelA.key }, { rating: 2 }),
      sampleCell({ variant: 1, row_index: 0, model_key: modelA.key }, { rating: 4 }),
      sampleCell({ variant: 0, row_index: 1, model_key: modelA.key }, { rating: 3 }),
    ];
    const entries = compareVariants(batch, cells);
    expect(entries).toEqual([{ key: modelA.key, name: modelA.name, avgA: 2.5, avgB: 4, delta: 1.5, better: 1, worse: 0, same: 0 }]);
    expect(formatChange(entries[0].delta!)).toBe('+1.5');
  });

  it('compareVariants: one entry per model, then All models over every pair; none with one variant', () => {
    const cells = [
      sampleCell({ variant: 0, row_index: 0, model_key: modelA.key }, { rating: 5 }),
      sampleCell({ variant: 1, row_index: 0, model_key: modelA.key }, { rating: 1 }),
      sampleCell({ variant: 0, row_index: 2, model_key: modelB.key }, { rating: 3 }),
      sampleCell({ variant: 1, row_index: 2, model_key: modelB.key }, { rating: 3 }),
    ];
    const entries = compareVariants(twoVariants, cells);
    expect(entries.map((e) => [e.key, e.name, e.avgA, e.avgB, e.delta, e.better, e.worse, e.same])).toEqual([
      [modelA.key, modelA.name, 5, 1, -4, 0, 1, 0],
      [modelB.key, modelB.name, 3, 3, 0, 0, 0, 1],
      ['*', 'All models', 4, 2, -2, 0, 1, 1],
    ]);
    expect(compareVariants({ ...twoVariants, models: [modelB] }, []).map((e) => [e.key, e.delta])).toEqual([[modelB.key, null]]);
    expect(compareVariants(sampleBatch(), cells)).toEqual([]);
  });

  it.each([
    [0.04, '±0'],
    [-0.04, '±0'],
    [0, '±0'],
    [0.25, '+0.3'],
    [-0.25, '\u22120.2'],
    [1.5, '+1.5'],
    [-2, '\u22122.0'],
  ])('formatChange(%d) is %s', (value, text) => {
    expect(formatChange(value)).toBe(text);
  });

  it('formatRating: an en dash for none, else one decimal', () => {
    expect([formatRating(null), formatRating(4), formatRating(3.25)]).toEqual(['\u2013', '4.0', '3.3']);
  });
});
