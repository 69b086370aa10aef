import { describe, expect, it } from 'vitest';
import type { FolderRow, VersionRow } from '../db';
import { samplePrompt } from '../db/testRows';
import { buildLibraryExport, exportFileName, libraryToMarkdown, promptToMarkdown } from './exportFormats';
import { readImportFile } from './readImportFile';

const FOLDERS: FolderRow[] = [
  { id: 'top', name: 'Top', parent_id: null, created_at: '2026-01-01T00:00:00.000Z' },
  { id: 'leaf', name: 'Leaf', parent_id: 'top', created_at: '2026-01-02T00:00:00.000Z' },
  { id: 'stray', name: 'Stray', parent_id: 'deleted', created_at: '2026-01-03T00:00:00.000Z' },
];

describe('the JSON export', () => {
  it('holds the library in store order with its keys in order and versions oldest first', () => {
    const prompts = [
      samplePrompt('p2', { folder_id: 'leaf', tags: ['b', 'a'], is_favorite: true, use_count: 3 }),
      samplePrompt('p1', { folder_id: 'deleted', last_used_at: '2026-02-02T00:00:00.000Z' }),
    ];
    const versions: VersionRow[] = [
      { id: 'v1', prompt_id: 'p2', content: 'oldest', created_at: '2026-01-01T00:00:00.000Z', synced: 1 },
      { id: 'v2', prompt_id: 'p1', content: 'other', created_at: '2026-01-02T00:00:00.000Z' },
      { id: 'v3', prompt_id: 'p2', content: 'newer', created_at: '2026-01-03T00:00:00.000Z' },
      { id: 'v4', prompt_id: 'gone', content: 'orphan', created_at: '2026-01-04T00:00:00.000Z' },
    ];
    const file = buildLibraryExport(prompts, FOLDERS, versions, new Date('2026-03-04T05:06:07.089Z'));
    expect(Object.keys(file)).toEqual(['format', 'version', 'exportedAt', 'folders', 'prompts']);
    expect(file.exportedAt).toBe('2026-03-04T05:06:07.089Z');
    expect(file.folders.map((f) => [f.id, f.parentId])).toEqual([
      ['top', null],
      ['leaf', 'top'],
      ['stray', null],
    ]);
    expect(Object.keys(file.folders[0])).toEqual(['id', 'name', 'parentId', 'createdAt']);
    expect(Object.keys(file.prompts[0])).toEqual([
      'id',
      'title',
      'description',
      'content',
      'folderId',
      'tags',
      'isFavorite',
      'useCount',
      'lastUsedAt',
      'createdAt',
      'updatedAt',
      'versions',
    ]);
    expect(file.prompts.map((p) => [p.id, p.folderId, p.versions])).toEqual([
      [
        'p2',
        'leaf',
        [
          { content: 'oldest', createdAt: '2026-01-01T00:00:00.000Z' },
          { content: 'newer', createdAt: '2026-01-03T00:00:00.000Z' },
        ],
      ],
      ['p1', null, [{ content: 'other', createdAt: '2026-01-02T00:00:00.000Z' }]],
    ]);
    expect(file.prompts[1].lastUsedAt).toBe('2026-02-02T00:00:00.000Z');
  });

  it.each([
    [1, 'md', '2026-12-31T23:59:59.999Z', 'vespra-1-prompt-2026-12-31.md'],
    [0, 'json', '2026-01-01T00:00:00.000Z', 'vespra-0-prompts-2026-01-01.json'],
    [12, 'json', '2026-06-15T12:00:00.000Z', 'vespra-12-prompts-2026-06-15.json'],
  ])('names %i prompts as .%s on %s: %s', (count, extension, time, expected) => {
    expect(exportFileName(count, extension, new Date(time))).toBe(expected);
  });
});

describe('the Markdown form', () => {
  const starred = samplePrompt('p', {
    title: 'Review -- notes',
    folder_id: 'leaf',
    tags: ['work', 'ideas'],
    is_favorite: true,
    description: 'Two -- dashes, three --- too\n\nline with space   ',
    content: '> quoted content\n\nEnd',
  });

  it('writes the marker, heading, quoted description and content', () => {
    expect(promptToMarkdown(starred, FOLDERS)).toBe(
      [
        '<!-- vespra:prompt {"folder":"Top / Leaf","tags":["work","ideas"],"favorite":true,' +
          '"description":"Two -\\u002d dashes, three -\\u002d- too\\n\\nline with space   "} -->',
        '# Review -- notes',
        '',
        '> Two -- dashes, three --- too',
        '>',
        '> line with space',
        '',
        '> quoted content',
        '',
        'End',
        '',
      ].join('\n'),
    );
    const plain = samplePrompt('q', { title: 'Plain', content: 'Body', folder_id: 'deleted' });
    expect(promptToMarkdown(plain, FOLDERS)).toBe('<!-- vespra:prompt {"description":""} -->\n# Plain\n\nBody\n');
  });

  it('never holds two hyphens in a row inside a marker, and reads back what it wrote', () => {
    const plain = samplePrompt('q', { title: 'Plain', description: '', content: '> stays content' });
    const text = libraryToMarkdown([starred, plain], FOLDERS);
    for (const line of text.split('\n').filter((l) => l.startsWith('<!--'))) {
      expect(line.slice(4, -4)).not.toContain('--');
    }
    expect(text).toContain('\n\n<!-- vespra:prompt {"description":""} -->\n');
    const read = readImportFile('library.md', text);
    expect(read.folders.map((f) => f.name)).toEqual(['Top', 'Leaf']);
    expect(
      read.prompts.map((p) => [p.title, p.description, p.content, p.tags, p.isFavorite, p.folderId]),
    ).toEqual([
      [starred.title, starred.description, starred.content, starred.tags, true, read.folders[1].id],
      ['Plain', '', '> stays content', [], false, null],
    ]);
  });
});
