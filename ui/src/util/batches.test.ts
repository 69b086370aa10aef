import { describe, expect, it } from 'vitest';
import { batches } from './batches';

describe('batches', () => {
  it.each([
    [[], 2, 10, []],
    [[1, 1, 1, 1, 1], 2, 10, [[1, 1], [1, 1], [1]]],
    [[4, 4, 4], 5, 10, [[4, 4], [4]]],
    [[20, 1, 1], 5, 10, [[20], [1, 1]]],
    [[1, 20, 1], 5, 10, [[1], [20], [1]]],
  ])('%j by at most %i rows and size %i → %j', (rows, maxRows, maxSize, expected) => {
    expect(batches(rows, (n) => n, maxRows, maxSize)).toEqual(expected);
  });
});
