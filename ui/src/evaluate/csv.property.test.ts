import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { rounds, yieldToRunner } from '../test/propertyRuns';
import { parseCsv, toCsv } from './csv';

// Cells made of what trips CSV up: quotes, every delimiter, line breaks, formula starts, the
// byte-order mark, and some ordinary and wider text.
const piece = fc.constantFrom('"', ',', ';', '\t', '\r', '\n', '\r\n', '=', '+', '-', '@', "'", '\uFEFF', ' ', 'a', 'Zoë', '日本', '😀', '1.5');
const cell = fc.array(piece, { maxLength: 8 }).map((parts) => parts.join(''));
const table = fc.array(fc.array(cell, { maxLength: 6 }), { maxLength: 8 });

const FORMULA_START = /^[=+\-@\t\r]/;

describe('CSV round trip', () => {
  it.each(rounds(300))('parseCsv(toCsv(t), ",") gives t back, formula starts behind an apostrophe, blank lines skipped (%i tables)', async (numRuns) => {
    fc.assert(
      fc.property(table, (rows) => {
        const expected = rows
          .filter((r) => r.length > 1 || (r.length === 1 && r[0] !== ''))
          .map((r) => r.map((c) => (FORMULA_START.test(c) ? `'${c}` : c)));
        expect(parseCsv(toCsv(rows), ',')).toEqual(expected);
      }),
      { numRuns },
    );
    await yieldToRunner();
  });

  it.each(rounds(300))('parseCsv of any text never throws, with the sniffed or any given delimiter (%i texts)', async (numRuns) => {
    const anyText = fc.oneof(fc.string({ unit: 'binary' }), fc.array(piece).map((p) => p.join('')));
    fc.assert(
      fc.property(anyText, fc.option(fc.constantFrom(',', ';', '\t')), (text, delimiter) => {
        const rows = delimiter === null ? parseCsv(text) : parseCsv(text, delimiter);
        expect(Array.isArray(rows)).toBe(true);
      }),
      { numRuns },
    );
    await yieldToRunner();
  });
});
