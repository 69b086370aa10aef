import { describe, expect, it } from 'vitest';
import type { FolderRow } from '../db';
import {
  buildFolderTree,
  canMoveFolder,
  descendantsOf,
  effectiveParents,
  flattenTree,
  folderPath,
  type FolderNode,
} from './folderTree';

function folder(id: string, parent_id: string | null = null, name = id): FolderRow {
  return { id, name, parent_id, created_at: '2026-01-01T00:00:00.000Z' };
}

// Names with their depth, in display order.
function outline(nodes: FolderNode[], collapsed?: Set<string>): string[] {
  return flattenTree(nodes, collapsed).map((n) => `${'  '.repeat(n.depth)}${n.folder.name}`);
}

// A: Top > Middle > Leaf, plus a sibling of Middle and a second top-level folder.
const NESTED = [
  folder('leaf', 'middle', 'Leaf'),
  folder('top', null, 'Top'),
  folder('middle', 'top', 'Middle'),
  folder('side', 'top', 'Side'),
  folder('other', null, 'Other'),
];

describe('effectiveParents', () => {
  it.each([
    {
      name: 'a sound chain keeps its stored parents',
      folders: NESTED,
      want: { leaf: 'middle', top: null, middle: 'top', side: 'top', other: null },
    },
    {
      name: 'two folders pointing at each other are both top level',
      folders: [folder('a', 'b'), folder('b', 'a')],
      want: { a: null, b: null },
    },
    {
      name: 'a folder that is its own parent is top level',
      folders: [folder('self', 'self'), folder('child', 'self')],
      want: { self: null, child: null },
    },
    {
      name: 'a missing parent breaks the way up for the child and everything below it',
      folders: [folder('orphan', 'gone'), folder('child', 'orphan'), folder('grand', 'child')],
      want: { orphan: null, child: null, grand: null },
    },
    {
      name: 'folders hanging below a loop are top level too',
      folders: [folder('x', 'y'), folder('y', 'z'), folder('z', 'x'), folder('under', 'z')],
      want: { x: null, y: null, z: null, under: null },
    },
    {
      name: 'an empty parent id means top level',
      folders: [folder('e', ''), folder('c', 'e')],
      want: { e: null, c: 'e' },
    },
  ])('$name', ({ folders, want }) => {
    expect(Object.fromEntries(effectiveParents(folders))).toEqual(want);
  });
});

describe('buildFolderTree and flattenTree', () => {
  it('nests by effective parent with depths, siblings sorted by name', () => {
    expect(outline(buildFolderTree(NESTED))).toEqual([
      'Other',
      'Top',
      '  Middle',
      '    Leaf',
      '  Side',
    ]);
  });

  it('keeps every folder of a loop or below a missing parent, at top level', () => {
    const folders = [folder('a', 'b', 'A'), folder('b', 'a', 'B'), folder('o', 'gone', 'O')];
    expect(outline(buildFolderTree(folders))).toEqual(['A', 'B', 'O']);
  });

  it.each([
    {
      name: 'case does not count and equal names keep input order',
      names: ['beta', 'Alpha', 'alpha'],
      want: ['Alpha', 'alpha', 'beta'],
    },
    {
      name: 'the input order decides ties the other way round too',
      names: ['alpha', 'beta', 'Alpha'],
      want: ['alpha', 'Alpha', 'beta'],
    },
    {
      name: 'accents do not count',
      names: ['zeta', 'Émile', 'emile', 'Eve'],
      want: ['Émile', 'emile', 'Eve', 'zeta'],
    },
  ])('sorting: $name', ({ names, want }) => {
    const folders = names.map((n, i) => folder(`f${i}`, null, n));
    expect(buildFolderTree(folders).map((n) => n.folder.name)).toEqual(want);
  });

  it('a collapsed folder stays listed without anything below it', () => {
    const tree = buildFolderTree(NESTED);
    expect(outline(tree, new Set(['top']))).toEqual(['Other', 'Top']);
    expect(outline(tree, new Set(['middle']))).toEqual(['Other', 'Top', '  Middle', '  Side']);
  });
});

describe('descendantsOf and canMoveFolder', () => {
  it('collects the folder and everything below it by effective parent', () => {
    expect(descendantsOf(NESTED, 'top')).toEqual(new Set(['top', 'middle', 'leaf', 'side']));
    expect(descendantsOf(NESTED, 'unknown')).toEqual(new Set(['unknown']));
    // Inside a loop nothing is below anything: every folder of it is top level.
    expect(descendantsOf([folder('a', 'b'), folder('b', 'a')], 'a')).toEqual(new Set(['a']));
  });

  it.each([
    { move: 'top', to: 'top', allowed: false, why: 'into itself' },
    { move: 'top', to: 'leaf', allowed: false, why: 'into its grandchild' },
    { move: 'top', to: 'middle', allowed: false, why: 'into its child' },
    { move: 'middle', to: null, allowed: true, why: 'to top level' },
    { move: 'middle', to: 'side', allowed: true, why: 'into a sibling' },
    { move: 'leaf', to: 'other', allowed: true, why: 'into another branch' },
  ])('moving $move $why: $allowed', ({ move, to, allowed }) => {
    expect(canMoveFolder(NESTED, move, to)).toBe(allowed);
  });
});

describe('folderPath', () => {
  it.each([
    { id: 'leaf', want: 'Top / Middle / Leaf' },
    { id: 'top', want: 'Top' },
    { id: 'unknown', want: '' },
  ])('$id gives "$want"', ({ id, want }) => {
    expect(folderPath(NESTED, id)).toBe(want);
  });

  it('stops at a broken way up instead of looping', () => {
    const folders = [folder('a', 'b', 'A'), folder('b', 'a', 'B'), folder('c', 'gone', 'C')];
    expect(folderPath(folders, 'a')).toBe('A');
    expect(folderPath(folders, 'c')).toBe('C');
  });
});
