import { describe, expect, it } from 'vitest';
import type { FolderRow, PromptRow } from '../db';
import { samplePrompt } from '../db/testRows';
import {
  filterByView,
  fixedViewCounts,
  folderCounts,
  listPrompts,
  RECENT_LIMIT,
  sameView,
  SORT_LABELS,
  sortPrompts,
  tagCounts,
} from './filters';
import type { ViewFilter } from './libraryStore';

const ids = (prompts: readonly PromptRow[]) => prompts.map((p) => p.id);
const folder = (id: string, parent_id: string | null = null): FolderRow => ({
  id,
  name: id,
  parent_id,
  created_at: '2026-01-01T00:00:00.000Z',
});
const at = (minute: number) => `2026-03-01T10:${String(minute).padStart(2, '0')}:00.000Z`;

// Top > Mid > Leaf, and Other beside Top.
const FOLDERS = [folder('top'), folder('mid', 'top'), folder('leaf', 'mid'), folder('other')];

describe('SORT_LABELS', () => {
  it('offers the sorts in their order with their labels', () => {
    expect(Object.entries(SORT_LABELS)).toEqual([
      ['updated', 'Last edited'],
      ['used', 'Most used'],
      ['title', 'Title'],
    ]);
  });
});

describe('filterByView', () => {
  const prompts = [
    samplePrompt('fav', { is_favorite: true, folder_id: 'top' }),
    samplePrompt('inLeaf', { folder_id: 'leaf', tags: ['Work'] }),
    samplePrompt('inOther', { folder_id: 'other', tags: ['work'] }),
    samplePrompt('none'),
    samplePrompt('dangling', { folder_id: 'deleted-folder', tags: ['Work', 'x'] }),
  ];

  it.each<[string, ViewFilter, string[]]>([
    ['all, in input order', { kind: 'all' }, ['fav', 'inLeaf', 'inOther', 'none', 'dangling']],
    ['favorites', { kind: 'favorites' }, ['fav']],
    ['unfiled, with a folder that no longer exists', { kind: 'unfiled' }, ['none', 'dangling']],
    ['a folder with its grandchild', { kind: 'folder', id: 'top' }, ['fav', 'inLeaf']],
    ['a folder at the bottom', { kind: 'folder', id: 'leaf' }, ['inLeaf']],
    ['the tag Work, not work', { kind: 'tag', tag: 'Work' }, ['inLeaf', 'dangling']],
    ['the tag work, not Work', { kind: 'tag', tag: 'work' }, ['inOther']],
  ])('%s', (_name, view, expected) => {
    expect(ids(filterByView(prompts, FOLDERS, view))).toEqual(expected);
  });

  it('recently used: the 20 newest uses, never-used prompts left out, whatever the sort', () => {
    const used = Array.from({ length: 25 }, (_, i) =>
      samplePrompt(`u${i}`, { last_used_at: at(i), use_count: 25 - i, title: `T${25 - i}` }),
    );
    const library = [samplePrompt('never'), ...used, samplePrompt('never2', { use_count: 3 })];
    const newest = Array.from({ length: RECENT_LIMIT }, (_, i) => `u${24 - i}`);
    expect(ids(filterByView(library, [], { kind: 'recent' }))).toEqual(newest);
    for (const sort of ['title', 'used', 'updated'] as const) {
      expect(ids(listPrompts(library, [], { kind: 'recent' }, '', sort))).toEqual(newest);
    }
  });
});

describe('sortPrompts', () => {
  it('by title at base sensitivity, equal titles keeping their order, on a copy', () => {
    const prompts = [
      samplePrompt('1', { title: 'beta' }),
      samplePrompt('2', { title: 'Alpha' }),
      samplePrompt('3', { title: 'élan' }),
      samplePrompt('4', { title: 'alpha' }),
      samplePrompt('5', { title: 'Élan' }),
      samplePrompt('6', { title: 'Zeta' }),
    ];
    const before = ids(prompts);
    expect(ids(sortPrompts(prompts, 'title'))).toEqual(['2', '4', '1', '3', '5', '6']);
    expect(ids(prompts)).toEqual(before);
  });

  it('by use, ties broken by the newest use, never-used last among equals', () => {
    const prompts = [
      samplePrompt('once-old', { use_count: 1, last_used_at: at(1) }),
      samplePrompt('never', { use_count: 1, last_used_at: null }),
      samplePrompt('many', { use_count: 9, last_used_at: at(0) }),
      samplePrompt('once-new', { use_count: 1, last_used_at: at(5) }),
      samplePrompt('zero', { use_count: 0 }),
    ];
    expect(ids(sortPrompts(prompts, 'used'))).toEqual(['many', 'once-new', 'once-old', 'never', 'zero']);
  });

  it('by last edit, newest first, ties in input order; an unknown key sorts the same way', () => {
    const prompts = [
      samplePrompt('old', { updated_at: at(1) }),
      samplePrompt('new', { updated_at: at(9) }),
      samplePrompt('tie-a', { updated_at: at(5) }),
      samplePrompt('tie-b', { updated_at: at(5) }),
      // Another form of time still sorts by the locale comparison, where case doesn't count.
      samplePrompt('odd', { updated_at: '2026-03-01t10:07:00.000z' }),
    ];
    expect(ids(sortPrompts(prompts, 'updated'))).toEqual(['new', 'odd', 'tie-a', 'tie-b', 'old']);
    expect(ids(sortPrompts(prompts, 'nonsense' as never))).toEqual(ids(sortPrompts(prompts, 'updated')));
  });
});

describe('listPrompts', () => {
  const prompts = [
    samplePrompt('a', { title: 'Invoice summary', updated_at: at(1), folder_id: 'leaf' }),
    samplePrompt('b', { title: 'Weekly invoice', updated_at: at(3) }),
    samplePrompt('c', { title: 'Other', updated_at: at(2), content: 'mentions an invoice' }),
  ];

  it('with a query of spaces gives the view in sort order', () => {
    expect(ids(listPrompts(prompts, FOLDERS, { kind: 'all' }, '   ', 'updated'))).toEqual(['b', 'c', 'a']);
    expect(ids(listPrompts(prompts, FOLDERS, { kind: 'all' }, '', 'title'))).toEqual(['a', 'c', 'b']);
  });

  it('with a query puts the best match first; the sort decides among equal ranks', () => {
    expect(ids(listPrompts(prompts, FOLDERS, { kind: 'all' }, 'invoice', 'updated'))).toEqual(['b', 'a', 'c']);
    expect(ids(listPrompts(prompts, FOLDERS, { kind: 'all' }, 'invoice', 'title'))).toEqual(['a', 'b', 'c']);
    expect(ids(listPrompts(prompts, FOLDERS, { kind: 'folder', id: 'top' }, 'invoice', 'title'))).toEqual(['a']);
  });

  it('follows a new list of the same view', () => {
    const first = listPrompts(prompts, FOLDERS, { kind: 'all' }, '', 'updated');
    const changed = prompts.map((p) => (p.id === 'a' ? { ...p, updated_at: at(9) } : p));
    expect(ids(listPrompts(changed, FOLDERS, { kind: 'all' }, '', 'updated'))).toEqual(['a', 'b', 'c']);
    expect(ids(first)).toEqual(['b', 'c', 'a']);
  });
});

describe('sameView', () => {
  it.each<[ViewFilter, ViewFilter, boolean]>([
    [{ kind: 'all' }, { kind: 'all' }, true],
    [{ kind: 'all' }, { kind: 'favorites' }, false],
    [{ kind: 'folder', id: 'x' }, { kind: 'folder', id: 'x' }, true],
    [{ kind: 'folder', id: 'x' }, { kind: 'folder', id: 'y' }, false],
    [{ kind: 'tag', tag: 'Work' }, { kind: 'tag', tag: 'work' }, false],
    [{ kind: 'tag', tag: 'work' }, { kind: 'tag', tag: 'work' }, true],
  ])('%j and %j', (a, b, same) => {
    expect(sameView(a, b)).toBe(same);
  });
});

describe('counts', () => {
  it('tagCounts counts prompts per tag, by tag text, Work apart from work', () => {
    const prompts = [
      samplePrompt('1', { tags: ['work', 'Work'] }),
      samplePrompt('2', { tags: ['beta', 'work', 'work'] }),
      samplePrompt('3', { tags: ['Alpha'] }),
      samplePrompt('4'),
    ];
    expect(tagCounts(prompts)).toEqual([
      { tag: 'Alpha', count: 1 },
      { tag: 'beta', count: 1 },
      { tag: 'work', count: 2 },
      { tag: 'Work', count: 1 },
    ]);
  });

  it('folderCounts counts each folder with everything below it', () => {
    const prompts = [
      samplePrompt('1', { folder_id: 'leaf' }),
      samplePrompt('2', { folder_id: 'mid' }),
      samplePrompt('3', { folder_id: 'top' }),
      samplePrompt('4', { folder_id: 'other' }),
      samplePrompt('5', { folder_id: 'gone' }),
      samplePrompt('6'),
    ];
    expect(Object.fromEntries(folderCounts(prompts, FOLDERS))).toEqual({ top: 3, mid: 2, leaf: 1, other: 1 });
  });

  it('folderCounts follows the effective parents: a loop and a missing parent count as top level', () => {
    const folders = [folder('p', 'q'), folder('q', 'p'), folder('c', 'p'), folder('orphan', 'gone')];
    const prompts = [samplePrompt('1', { folder_id: 'c' }), samplePrompt('2', { folder_id: 'orphan' })];
    expect(Object.fromEntries(folderCounts(prompts, folders))).toEqual({ p: 0, q: 0, c: 1, orphan: 1 });
  });

  it('fixedViewCounts gives the numbers filterByView gives', () => {
    const prompts = [
      ...Array.from({ length: 25 }, (_, i) => samplePrompt(`u${i}`, { last_used_at: at(i), folder_id: 'top' })),
      samplePrompt('fav', { is_favorite: true }),
      samplePrompt('dangling', { folder_id: 'gone' }),
    ];
    const counts = fixedViewCounts(prompts, FOLDERS);
    for (const kind of ['all', 'favorites', 'recent', 'unfiled'] as const) {
      expect(counts[kind], kind).toBe(filterByView(prompts, FOLDERS, { kind }).length);
    }
    expect(counts).toEqual({ all: 27, favorites: 1, recent: 20, unfiled: 2 });
  });
});
