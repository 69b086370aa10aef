import { describe, expect, it } from 'vitest';
import type { FolderRow, PromptRow } from '../db';
import { samplePrompt } from '../db/testRows';
import type { ImportPlan, ImportSource, SourceFolder, SourcePrompt } from './exchangeTypes';
import { IMPORT_ID_NAMESPACE, uuidV5 } from './fileIds';
import { orderFoldersParentsFirst, planImport, type LibrarySnapshot } from './planImport';
import { readImportFile } from './readImportFile';

const NOW = '2026-03-01T12:00:00.000Z';
const U1 = '0f8e2c4a-1b3d-4e5f-8a9b-0c1d2e3f4a5b';
const U2 = 'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee';

const fresh = () => {
  let n = 0;
  return () => `new-${++n}`;
};
const v5 = (source: string, id: string) => uuidV5(IMPORT_ID_NAMESPACE, `${source}:${id}`);

const sp = (patch: Partial<SourcePrompt>): SourcePrompt => ({
  title: 'T',
  description: '',
  content: 'C',
  folderId: null,
  tags: [],
  isFavorite: false,
  versions: [],
  ...patch,
});
const row = (patch: Partial<PromptRow>): PromptRow =>
  samplePrompt(patch.id ?? 'x', { title: 'T', content: 'C', created_at: NOW, updated_at: NOW, ...patch });
const folder = (id: string, name: string, parent_id: string | null = null): FolderRow => ({
  id,
  name,
  parent_id,
  created_at: NOW,
});
const vespra = (prompts: SourcePrompt[], folders: SourceFolder[] = []): ImportSource => ({
  source: 'vespra',
  folders,
  prompts,
});
const empty: LibrarySnapshot = { prompts: [], folders: [] };
const plan = (patch: Partial<ImportPlan>): ImportPlan => ({ folders: [], prompts: [], versions: [], skipped: 0, ...patch });

type Case = [string, LibrarySnapshot, ImportSource[], ImportPlan];

const CASES: Case[] = [
  [
    'UUID ids are kept in lower case; other ids become name-based UUIDs of source and id',
    empty,
    [
      vespra([
        sp({ id: U1.toUpperCase() }),
        sp({ id: 'short7x' }),
        sp({ id: 'has.dot-and:colon' }),
        sp({ id: U1 }),
      ]),
      { source: 'stashel', folders: [], prompts: [sp({ id: 'short7x' })] },
    ],
    plan({
      prompts: [
        row({ id: U1 }),
        row({ id: v5('vespra', 'short7x') }),
        row({ id: v5('vespra', 'has.dot-and:colon') }),
        row({ id: v5('stashel', 'short7x') }),
      ],
      skipped: 1,
    }),
  ],
  [
    'a prompt whose id the library has is skipped; one without id always gets a fresh one',
    { prompts: [row({ id: U1 }), row({ id: v5('vespra', 'old') })], folders: [] },
    [vespra([sp({ id: U1 }), sp({ id: 'old' }), sp({}), sp({ id: '' })])],
    plan({ prompts: [row({ id: 'new-1' }), row({ id: 'new-2' })], skipped: 2 }),
  ],
  [
    'tags are normalised, empty ones and repeats dropped, the first kept',
    empty,
    [vespra([sp({ id: U1, tags: ['  #Work ', 'work', '', 'Two  Words', '#'] })])],
    plan({ prompts: [row({ id: U1, tags: ['work', 'two-words'] })] }),
  ],
  [
    'times: RFC 3339 kept in the page form, anything else falls back per field',
    empty,
    [
      vespra([
        sp({
          id: U1,
          createdAt: '2025-06-01T10:00:00+02:00',
          updatedAt: 'yesterday',
          lastUsedAt: '2025-06-02t08:00:00.123456z',
          useCount: 4,
          versions: [
            { content: 'a', createdAt: '' },
            { content: 'b', createdAt: '2025-05-31T23:59:60Z' },
          ],
        }),
        sp({ id: U2, createdAt: '2025-02-29T00:00:00Z', lastUsedAt: 'never' }),
      ]),
    ],
    plan({
      prompts: [
        row({
          id: U1,
          created_at: '2025-06-01T08:00:00.000Z',
          updated_at: '2025-06-01T08:00:00.000Z',
          last_used_at: '2025-06-02T08:00:00.123Z',
          use_count: 4,
        }),
        row({ id: U2 }),
      ],
      versions: [
        { id: 'new-1', prompt_id: U1, content: 'a', created_at: '2025-06-01T08:00:00.000Z' },
        { id: 'new-2', prompt_id: U1, content: 'b', created_at: '2025-06-01T00:00:00.000Z' },
      ],
    }),
  ],
  [
    'folders merge by parent and name ignoring case; a taken folder id gets a fresh one',
    { prompts: [], folders: [folder('lib-work', 'Work'), folder(U2, 'Elsewhere')] },
    [
      vespra(
        [sp({ id: U1, folderId: 'sub' })],
        [
          { id: 'sub', name: ' Sub ', parentId: 'work' },
          { id: 'work', name: 'WORK', parentId: null },
          { id: U2, name: 'Other', parentId: null, createdAt: 'soon' },
          { id: 'blank', name: '  ', parentId: null },
        ],
      ),
      vespra([], [{ id: 'again', name: 'sub', parentId: 'w2' }, { id: 'w2', name: 'work', parentId: null }]),
    ],
    plan({
      folders: [
        folder(v5('vespra', 'sub'), 'Sub', 'lib-work'),
        folder('new-1', 'Other'),
        folder(v5('vespra', 'blank'), 'Untitled folder'),
      ],
      prompts: [row({ id: U1, folder_id: v5('vespra', 'sub') })],
    }),
  ],
  [
    'reader-made folder ids always get fresh ids; a prompt in an unmapped folder has none',
    empty,
    [
      {
        source: 'markdown',
        folders: [{ id: 'md:a', name: 'A', parentId: null }],
        prompts: [sp({ folderId: 'md:a' }), sp({ folderId: 'md:gone' })],
      },
    ],
    plan({
      folders: [folder('new-1', 'A')],
      prompts: [row({ id: 'new-2', folder_id: 'new-1' }), row({ id: 'new-3' })],
    }),
  ],
];

describe('planImport', () => {
  it.each(CASES)('%s', (_, library, sources, expected) => {
    expect(planImport(library, sources, fresh(), NOW)).toEqual(expected);
  });

  it('plans a Stashel file once: the second import adds nothing, not even "From Stashel"', () => {
    const text = JSON.stringify({
      format: 'stashel-export',
      version: 1,
      folders: [{ id: 'f', name: 'Snips', parentId: null }],
      snippets: [{ id: 'snip-1', title: 'One', folderId: 'missing' }, { id: 'snip-2', folderId: 'f' }],
    });
    const source = readImportFile('s.json', text);
    const first = planImport(empty, [source], fresh(), NOW);
    expect(first.folders.map((f) => f.name)).toEqual(['From Stashel', 'Snips']);
    expect(first.folders[1].parent_id).toBe(first.folders[0].id);
    expect(first.prompts.map((p) => p.folder_id)).toEqual([first.folders[0].id, first.folders[1].id]);
    // Another computer plans the same ids.
    expect(planImport(empty, [source], fresh(), NOW).prompts.map((p) => p.id)).toEqual(
      first.prompts.map((p) => p.id),
    );
    const second = planImport({ prompts: first.prompts, folders: first.folders }, [source], fresh(), NOW);
    expect(second).toEqual(plan({ skipped: 2 }));
  });

  it('orders folders after their effective parents; loops and missing parents become top level', () => {
    const f = (id: string, parentId: string | null): SourceFolder => ({ id, name: id, parentId });
    const ordered = orderFoldersParentsFirst([
      f('leaf', 'mid'),
      f('loopA', 'loopB'),
      f('mid', 'top'),
      f('orphan', 'missing'),
      f('top', null),
      f('loopB', 'loopA'),
      f('mid', 'other-copy'),
    ]);
    expect(ordered.map((o) => [o.id, o.parentId])).toEqual([
      ['top', null],
      ['mid', 'top'],
      ['leaf', 'mid'],
      ['loopA', null],
      ['orphan', null],
      ['loopB', null],
    ]);
  });
});
