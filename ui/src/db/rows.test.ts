import { describe, expect, it } from 'vitest';
import { decodePromptRow } from './rows';
import { newId, nowIso } from './stamps';

const RAW = {
  id: 'p1',
  title: 'T',
  content: 'C',
  folder_id: null,
  tags_json: '["a","b"]',
  description: '',
  is_favorite: 0,
  use_count: 3,
  last_used_at: null,
  created_at: '2026-01-01T00:00:00.000Z',
  updated_at: '2026-01-02T00:00:00.000Z',
};

describe('decodePromptRow', () => {
  it('passes columns through and replaces tags_json by tags', () => {
    expect(decodePromptRow(RAW)).toStrictEqual({
      id: 'p1',
      title: 'T',
      content: 'C',
      folder_id: null,
      tags: ['a', 'b'],
      description: '',
      is_favorite: false,
      use_count: 3,
      last_used_at: null,
      created_at: '2026-01-01T00:00:00.000Z',
      updated_at: '2026-01-02T00:00:00.000Z',
    });
  });

  it.each([
    { name: 'empty tags text', patch: { tags_json: '' }, field: 'tags', want: [] },
    { name: 'null tags text', patch: { tags_json: null }, field: 'tags', want: [] },
    { name: 'missing tags text', patch: { tags_json: undefined }, field: 'tags', want: [] },
    { name: 'favourite 1', patch: { is_favorite: 1 }, field: 'is_favorite', want: true },
    { name: 'favourite 2', patch: { is_favorite: 2 }, field: 'is_favorite', want: true },
    { name: 'favourite null', patch: { is_favorite: null }, field: 'is_favorite', want: false },
    { name: 'null use count', patch: { use_count: null }, field: 'use_count', want: 0 },
    { name: 'missing use count', patch: { use_count: undefined }, field: 'use_count', want: 0 },
  ])('$name', ({ patch, field, want }) => {
    const decoded = decodePromptRow({ ...RAW, ...patch }) as unknown as Record<string, unknown>;
    expect(decoded[field]).toEqual(want);
    expect('tags_json' in decoded).toBe(false);
  });

  it('passes other columns through in their order, a "__proto__" column as a plain column', () => {
    const raw = JSON.parse(`{"rank": 2, "__proto__": "x", ${JSON.stringify(RAW).slice(1)}`) as Record<string, unknown>;
    const decoded = decodePromptRow(raw) as unknown as Record<string, unknown>;
    expect(Object.getPrototypeOf(decoded)).toBe(Object.prototype);
    expect(Object.keys(decoded)).toEqual([
      'rank', '__proto__', 'id', 'title', 'content', 'folder_id', 'description', 'last_used_at',
      'created_at', 'updated_at', 'tags', 'is_favorite', 'use_count',
    ]);
    expect(Object.getOwnPropertyDescriptor(decoded, '__proto__')?.value).toBe('x');
  });

  it.each(['not json', '{"a":1}', 'null', '[1,"a"]'])(
    'tags text %s fails with a sentence naming the prompt',
    (tags_json) => {
      expect(() => decodePromptRow({ ...RAW, tags_json })).toThrow(
        "The tags of prompt p1 aren't a JSON list of text.",
      );
    },
  );
});

describe('stamps and ids', () => {
  it('nowIso is 24-character UTC text with milliseconds', () => {
    const text = nowIso();
    expect(text).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(Math.abs(Date.parse(text) - Date.now())).toBeLessThan(60_000);
  });

  it('newId is a fresh lower-case version-4 UUID', () => {
    const ids = new Set(Array.from({ length: 100 }, newId));
    expect(ids.size).toBe(100);
    for (const id of ids) {
      expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    }
  });
});
