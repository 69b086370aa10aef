import { describe, expect, it } from 'vitest';
import { hostExecutable, setupHost } from '../test/host';
import { openLibraryDb } from '.';
import { unpackRows } from './database';

const UNREADABLE = 'The rows of a select came back in a form that cannot be read.';

describe.skipIf(!hostExecutable())('selectPacked against the native side', () => {
  setupHost();

  it('gives exactly the rows of select, value for value and key for key', async () => {
    const db = await openLibraryDb();
    await db.execute('CREATE TABLE IF NOT EXISTS odd (a, b, c)');
    const texts = [
      '',
      'plain',
      'quote " back \\ slash\ttab\nline\r\u0000nul',
      'é à ü',
      '日本語',
      '😀 astral',
      '\u2028\u2029',
      'x'.repeat(1 << 20) + 'é',
    ];
    for (const t of texts) await db.execute('INSERT INTO odd VALUES (?, ?, ?)', [t, 1.5, null]);
    await db.execute(
      "INSERT INTO odd VALUES (CAST(x'c0af41eda080' AS TEXT), 9223372036854775807, x'00ff10'), (CAST(x'e282' AS TEXT), -9007199254740993, 1e999)",
    );
    const queries = [
      'SELECT * FROM odd',
      // Names JSON.parse treats apart: the prototype's, integers (placed first), and a repeat.
      'SELECT a AS "__proto__", b AS "10", c AS "0", a AS x, b AS x FROM odd',
      'SELECT * FROM odd WHERE 0',
    ];
    for (const query of queries) {
      const plain = await db.select(query);
      const packed = await db.selectPacked(query);
      expect(packed, query).toStrictEqual(plain);
      expect(packed.map((r) => Object.keys(r)), query).toEqual(plain.map((r) => Object.keys(r)));
    }
    const [proto] = await db.selectPacked('SELECT \'p\' AS "__proto__"');
    expect(Object.getPrototypeOf(proto)).toBe(Object.prototype);
    expect(Object.getOwnPropertyDescriptor(proto, '__proto__')?.value).toBe('p');
  });
});

describe('unpackRows', () => {
  const good = { columns: ['a', 'b'], rows: [['', 1], ['é', '']], lengths: [2, 0] };

  it('takes each "" from the text in turn and keeps the others', () => {
    expect(unpackRows(good, ['ab'])).toEqual([
      { a: 'ab', b: 1 },
      { a: 'é', b: '' },
    ]);
  });

  it.each([
    ['no text', good, []],
    ['two texts', good, ['ab', '']],
    ['a length missing', { ...good, lengths: [2] }, ['ab']],
    ['a text left over', good, ['abc']],
    ['a row of the wrong width', { ...good, rows: [['', 1, 2], ['é', '']] }, ['ab']],
    ['no rows list', { ...good, rows: null }, ['ab']],
  ])('refuses an answer with %s', (_, packed, texts) => {
    expect(() => unpackRows(packed as never, texts)).toThrow(UNREADABLE);
  });
});
