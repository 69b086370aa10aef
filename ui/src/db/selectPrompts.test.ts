import { describe, expect, it } from 'vitest';
import { hostExecutable, setupHost } from '../test/host';
import {
  decodePromptRow,
  openLibraryDb,
  PROMPT_COLUMNS,
  selectPrompts,
  type PromptRow,
} from '.';
import { PROMPT_PIECE_ROWS } from './prompts';

// selectPrompts reads in pieces; the plain statement it stands for is this one.
async function plainSelect(): Promise<PromptRow[]> {
  const db = await openLibraryDb();
  const rows = await db.select(`SELECT ${PROMPT_COLUMNS} FROM prompts ORDER BY updated_at DESC`);
  return rows.map(decodePromptRow);
}

const INSERT = `INSERT INTO prompts (${PROMPT_COLUMNS}) VALUES (?, ?, ?, NULL, ?, ?, ?, ?, ?, ?, ?)`;

describe.skipIf(!hostExecutable())('selectPrompts in pieces', () => {
  setupHost();

  it('gives exactly the rows and order of the plain statement, awkward rows included', async () => {
    const db = await openLibraryDb();
    const awkward: [string, string, string, string][] = [
      // id, title, content, updated_at
      ['empty', '', '', '2026-03-01T00:00:00.000Z'],
      ['accents', 'Résumé naïve 日本 😀', 'über \u2028 line\nand "quotes" \\ back', '2026-03-02T00:00:00.000Z'],
      ['control', 'tab\there', '\u0001\u001f nul-free control', '2026-03-01T00:00:00.000Z'],
      ['large', 'one megabyte', 'x'.repeat(1 << 20) + 'é', '2026-03-03T00:00:00.000Z'],
      // Beyond U+FFFF a save time sorts by code point, not by UTF-16 unit ('astral' comes after
      // the bulk rows, so that it is read in another piece than these).
      ['bmp-top', 't', 'c', '2026-04-01T\uffff'],
      ['private-use', 't', 'c', '2026-04-01T\ue000'],
    ];
    for (const [id, title, content, at] of awkward) {
      await db.execute(INSERT, [id, title, content, '[]', '', 0, 0, null, at, at]);
    }
    // Text that is not valid UTF-8, and integers beyond a page number's exact range.
    await db.execute(
      `INSERT INTO prompts (${PROMPT_COLUMNS}) VALUES ('bytes', CAST(x'c0af41eda080' AS TEXT), CAST(x'e282' AS TEXT), NULL, '["a"]', CAST(x'ff' AS TEXT), 1, 9223372036854775807, NULL, '2026-03-01T00:00:00.000Z', '2026-03-01T00:00:00.000Z')`,
    );
    await db.execute(
      `INSERT INTO prompts (${PROMPT_COLUMNS}) VALUES ('big-count', 'b', 'c', NULL, '[]', 'd', 0, -9007199254740993, '2026-01-01T00:00:00.000Z', '2026-03-01T00:00:00.000Z', '2026-03-01T00:00:00.000Z')`,
    );
    // More rows than one piece holds, many with the same save time.
    const bulk = Array.from({ length: PROMPT_PIECE_ROWS * 2 + 37 }, (_, i) => ({
      id: `bulk-${i}`,
      title: `Bulk ${i}`,
      content: `Content ${i} ${'ü'.repeat(i % 50)}`,
      at: `2026-02-${String(1 + (i % 7)).padStart(2, '0')}T00:00:00.000Z`,
    }));
    await db.execute(
      `INSERT INTO prompts (${PROMPT_COLUMNS}) SELECT value->>'id', value->>'title', value->>'content', NULL, '["t"]', '', 0, 0, NULL, value->>'at', value->>'at' FROM json_each(?)`,
      [JSON.stringify(bulk)],
    );

    await db.execute(INSERT, ['astral', 't', 'c', '[]', '', 0, 0, null, '2026-04-01T😀', '2026-04-01T😀']);

    // Gaps in the rowids, as deletes leave them.
    await db.execute("DELETE FROM prompts WHERE id LIKE 'bulk-1%'");

    const plain = await plainSelect();
    const pieced = await selectPrompts();
    expect(pieced.length).toBe(awkward.length + 3 + bulk.length - 1111);
    expect(pieced.slice(0, 3).map((p) => p.id)).toEqual(['astral', 'bmp-top', 'private-use']);
    expect(pieced).toStrictEqual(plain);
    // Spot checks of what the rows hold.
    const byId = new Map(pieced.map((p) => [p.id, p]));
    expect(byId.get('bytes')).toMatchObject({ title: '\uFFFD\uFFFDA\uFFFD\uFFFD\uFFFD', content: '\uFFFD' });
    expect(byId.get('large')?.content.length).toBe((1 << 20) + 1);
    expect(byId.get('empty')).toMatchObject({ title: '', content: '', folder_id: null, last_used_at: null });
  });

  it('a rowid beyond the exact integers of the page still reads every row in order', async () => {
    const db = await openLibraryDb();
    await db.execute(
      `INSERT INTO prompts (rowid, ${PROMPT_COLUMNS}) VALUES (1152921504606846977, 'far', 't', 'c', NULL, '[]', '', 0, 0, NULL, '2026-03-01T00:00:00.000Z', '2026-03-01T00:00:00.000Z')`,
    );
    const pieced = await selectPrompts();
    expect(pieced).toStrictEqual(await plainSelect());
    expect(pieced.some((p) => p.id === 'far')).toBe(true);
  });

  it('rowids below one, on the edges of the pieces and far past the first ones are all read', async () => {
    const db = await openLibraryDb();
    await db.execute('DELETE FROM prompts');
    const rowids = [-7, 0, 1, PROMPT_PIECE_ROWS, PROMPT_PIECE_ROWS + 1, 16_000, 16_001, 250_123, 9_007_199_254_740_991];
    for (const rowid of rowids) {
      await db.execute(
        `INSERT INTO prompts (rowid, ${PROMPT_COLUMNS}) VALUES (?, ?, 't', 'c', NULL, '[]', '', 0, 0, NULL, '2026-03-01T00:00:00.000Z', '2026-03-01T00:00:00.000Z')`,
        [rowid, `at-${rowid}`],
      );
    }
    const pieced = await selectPrompts();
    expect(pieced).toStrictEqual(await plainSelect());
    for (const rowid of rowids) expect(pieced.some((p) => p.id === `at-${rowid}`)).toBe(true);
  });

  it('save times that are not UTF-8 are ordered by the database, as their bytes are', async () => {
    const db = await openLibraryDb();
    for (const [id, hex] of [['fe', '32303236fe'], ['ff', '32303236ff'], ['plain', '32303236']]) {
      await db.execute(
        `INSERT INTO prompts (${PROMPT_COLUMNS}) VALUES (?, 't', 'c', NULL, '[]', '', 0, 0, NULL, '2026', CAST(x'${hex}' AS TEXT))`,
        [id],
      );
    }
    const pieced = await selectPrompts();
    expect(pieced).toStrictEqual(await plainSelect());
    const mine = pieced.map((p) => p.id).filter((id) => ['fe', 'ff', 'plain'].includes(id));
    expect(mine).toEqual(['ff', 'fe', 'plain']);
  });

  it.each([
    ['none', null],
    ['the same rowids', 'same'],
    ['fewer rowids', { lo: 1, hi: 3 }],
    ['more rowids', { lo: -5000, hi: 90_000 }],
    ['rowids above these', { lo: 70_000, hi: 80_000 }],
    ['one rowid short at the top', { lo: -3, hi: 39_999 }],
    ['one rowid short at the bottom', { lo: -2, hi: 40_000 }],
    ['rowids overlapping the top', { lo: 1500, hi: 9000 }],
    ['not a span', { lo: 'a', hi: 2 }],
  ])('the rowids remembered from the last read (%s) only decide what is asked for first', async (_, guess) => {
    const db = await openLibraryDb();
    await db.execute('DELETE FROM prompts');
    await db.execute(
      `INSERT INTO prompts (rowid, ${PROMPT_COLUMNS}) SELECT value, 'r' || value, 't', 'c', NULL, '[]', '', 0, 0, NULL, '2026-03-01', '2026-03-0' || (value % 9 + 1) FROM json_each(?)`,
      [JSON.stringify([-3, 1, 2, 999, 1000, 1001, 2500, 2501, 40_000])],
    );
    if (guess === 'same') await selectPrompts();
    else if (guess) localStorage.setItem('vespra.promptSpan', JSON.stringify(guess));
    else localStorage.removeItem('vespra.promptSpan');
    const pieced = await selectPrompts();
    expect(pieced).toStrictEqual(await plainSelect());
    expect(pieced).toHaveLength(9);
    expect(JSON.parse(localStorage.getItem('vespra.promptSpan') ?? 'null')).toEqual({ lo: -3, hi: 40_000 });
  });

  it('an empty table gives an empty list', async () => {
    const db = await openLibraryDb();
    await db.execute('DELETE FROM prompts');
    await expect(selectPrompts()).resolves.toEqual([]);
  });
});
