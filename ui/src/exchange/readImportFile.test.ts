import { describe, expect, it } from 'vitest';
import { ImportReadError, type ImportSource, type SourcePrompt } from './exchangeTypes';
import { readImportFile } from './readImportFile';

// Every reader case as (file name, text) → what it reads, or the sentence it fails with.

const md = (patch: Partial<SourcePrompt>): SourcePrompt => ({
  title: 'notes',
  description: '',
  content: '',
  folderId: null,
  tags: [],
  isFavorite: false,
  versions: [],
  ...patch,
});

const json = (value: unknown) => JSON.stringify(value);

const ownPrompt = (patch: Partial<SourcePrompt>): SourcePrompt => ({
  id: undefined,
  title: 'Untitled',
  description: '',
  content: '',
  isFavorite: false,
  useCount: 0,
  lastUsedAt: null,
  createdAt: undefined,
  updatedAt: undefined,
  folderId: null,
  tags: [],
  versions: [],
  ...patch,
});

type Case = [string, string, string, ImportSource | string];

const ROOT = { id: 'stashel:root', name: 'From Stashel', parentId: null };

const CASES: Case[] = [
  // JSON: what fails and how
  ['broken JSON', 'lib.json', '{"format": ', "lib.json isn't valid JSON."],
  ['an empty .JSON file', 'LIB.JSON', '', "LIB.JSON isn't valid JSON."],
  ['a list', 'list.json', '[1, 2]', "list.json isn't an Vespra or Stashel export."],
  ['null', 'null.json', 'null', "null.json isn't an Vespra or Stashel export."],
  ['another format', 'x.json', json({ format: 'other', version: 1 }), "x.json isn't an Vespra or Stashel export."],
  [
    'export version 2',
    'v2.json',
    json({ format: 'vespra-export', version: 2 }),
    'v2.json is from a newer Vespra (export version 2). Update Vespra first.',
  ],
  [
    'no export version',
    'v.json',
    json({ format: 'vespra-export' }),
    'v.json is from a newer Vespra (export version undefined). Update Vespra first.',
  ],
  [
    'version as text',
    'v.json',
    json({ format: 'vespra-export', version: '1' }),
    'v.json is from a newer Vespra (export version 1). Update Vespra first.',
  ],
  [
    'a version object whose toString is data',
    'v.json',
    json({ format: 'vespra-export', version: { toString: 'x' } }),
    'v.json is from a newer Vespra (export version [object Object]). Update Vespra first.',
  ],
  [
    'a version nested too deep to write as text',
    'v.json',
    `{"format":"vespra-export","version":${'['.repeat(100_000)}${']'.repeat(100_000)}}`,
    'v.json is from a newer Vespra (export version [object Array]). Update Vespra first.',
  ],
  [
    'Stashel version 3',
    's.json',
    json({ format: 'stashel-export', version: 3 }),
    's.json is from a newer Stashel (export version 3).',
  ],

  // The own export's field rules
  [
    'an own export with every field wrong or missing',
    'own.json',
    json({
      format: 'vespra-export',
      version: 1,
      folders: [{ id: 'f1', name: 'Work', parentId: '', createdAt: 5 }, { id: '', name: 'x' }, { id: 'f2' }, 7],
      prompts: [
        {},
        5,
        {
          id: 'p1',
          title: '',
          description: 3,
          content: 'Body',
          folderId: 'f1',
          tags: ['a', 2, 'b'],
          isFavorite: 1,
          useCount: 2.7,
          lastUsedAt: '',
          createdAt: '2026-01-01T00:00:00.000Z',
          versions: [{ content: 'old' }, { content: 3 }, 'x', { content: 'older', createdAt: 'yesterday' }],
        },
        { isFavorite: true, useCount: -1, tags: 'a' },
        { useCount: 1e400 },
      ],
    }).replace('1e+400', '1e400'),
    {
      source: 'vespra',
      folders: [{ id: 'f1', name: 'Work', parentId: null, createdAt: undefined }],
      prompts: [
        ownPrompt({}),
        ownPrompt({}),
        ownPrompt({
          id: 'p1',
          title: '',
          content: 'Body',
          folderId: 'f1',
          tags: ['a', 'b'],
          useCount: 2,
          createdAt: '2026-01-01T00:00:00.000Z',
          versions: [
            { content: 'old', createdAt: '' },
            { content: 'older', createdAt: 'yesterday' },
          ],
        }),
        ownPrompt({ isFavorite: true }),
        ownPrompt({}),
      ],
    },
  ],
  [
    'keys that are names of object properties read as missing',
    'proto.json',
    '{"format":"vespra-export","version":1,"prompts":[{"__proto__":{"title":"x"},"constructor":"y"}]}',
    { source: 'vespra', folders: [], prompts: [ownPrompt({})] },
  ],

  // Stashel
  [
    'a Stashel export',
    'stashel.json',
    json({
      format: 'stashel-export',
      version: 1,
      tags: [{ id: 't1', name: 'Work' }, { id: 't2', name: '' }, { name: 'no id' }],
      folders: [
        { id: 'a', name: 'A', parentId: null, createdAt: '2025-05-05T00:00:00Z' },
        { id: 'b', name: 'B', parentId: 'a' },
        { id: 'c', name: 'C', parentId: 'gone' },
        { id: 'stashel:root', name: 'Imposter' },
      ],
      snippets: [
        { id: 's1', title: 'One', folderId: 'b', tagIds: ['t2', 'x', 't1', 4], versions: [{ content: 'v', savedAt: 'T' }] },
        { id: 's2', title: 'Two', folderId: 'unlisted' },
        { id: 's3', title: 'Three', folderId: '' },
      ],
    }),
    {
      source: 'stashel',
      folders: [
        ROOT,
        { id: 'a', name: 'A', parentId: 'stashel:root', createdAt: '2025-05-05T00:00:00Z' },
        { id: 'b', name: 'B', parentId: 'a', createdAt: undefined },
        { id: 'c', name: 'C', parentId: 'stashel:root', createdAt: undefined },
      ],
      prompts: [
        ownPrompt({ id: 's1', title: 'One', folderId: 'b', tags: ['Work'], versions: [{ content: 'v', createdAt: 'T' }] }),
        ownPrompt({ id: 's2', title: 'Two', folderId: 'stashel:root' }),
        ownPrompt({ id: 's3', title: 'Three', folderId: 'stashel:root' }),
      ],
    },
  ],
  [
    'Stashel folders that name each other as parents go under the root',
    'loop.json',
    json({
      format: 'stashel-export',
      version: 1,
      folders: [
        { id: 'x', name: 'X', parentId: 'y' },
        { id: 'y', name: 'Y', parentId: 'x' },
        { id: 'z', name: 'Z', parentId: 'z' },
      ],
      snippets: [{ title: 'In X', folderId: 'x' }],
    }),
    {
      source: 'stashel',
      folders: [
        ROOT,
        { id: 'x', name: 'X', parentId: 'stashel:root', createdAt: undefined },
        { id: 'y', name: 'Y', parentId: 'stashel:root', createdAt: undefined },
        { id: 'z', name: 'Z', parentId: 'stashel:root', createdAt: undefined },
      ],
      prompts: [ownPrompt({ title: 'In X', folderId: 'x' })],
    },
  ],

  // Markdown and text
  [
    'a text file without heading',
    'notes.txt',
    'Line one\r\nLine two\rthree\n\n',
    { source: 'markdown', folders: [], prompts: [md({ content: 'Line one\nLine two\nthree' })] },
  ],
  ['an empty text file', 'notes.txt', ' \n\t\n', "notes.txt has no prompt in it."],
  [
    'a heading and a quote become title and description',
    'n.MD',
    '\n#   Title here  \n\n> first\n>second\n>  third\n\nBody\n> not description\n',
    {
      source: 'markdown',
      folders: [],
      prompts: [md({ title: 'Title here', description: 'first\nsecond\n third', content: 'Body\n> not description' })],
    },
  ],
  [
    'a quote without heading is content',
    'quote.markdown',
    '> quoted\ntext',
    { source: 'markdown', folders: [], prompts: [md({ title: 'quote', content: '> quoted\ntext' })] },
  ],
  [
    'only a level-one heading counts; a bare "#" is content',
    'h.md',
    '## Sub\n#\n',
    { source: 'markdown', folders: [], prompts: [md({ title: 'h', content: '## Sub\n#' })] },
  ],
  [
    'an empty heading takes the file name; a name of only an extension takes the fallback',
    '.md',
    '#  \nx',
    { source: 'markdown', folders: [], prompts: [md({ title: 'Imported prompt', content: 'x' })] },
  ],
  [
    'two marker sections and text before the first give three prompts',
    'lib.md',
    [
      'Intro text',
      '',
      '<!-- vespra:prompt {"folder":" Work / Sub ","tags":["a",1,"b"],"favorite":true,"description":"Two -\\u002d dashes"} -->',
      '# First',
      '',
      '> Two -- dashes',
      '',
      'Content one',
      '',
      '<!-- vespra:prompt {"folder":"work / sub","description":""} -->\t ',
      '# Second',
      '',
      '> kept as content',
      'more',
    ].join('\n'),
    {
      source: 'markdown',
      folders: [
        { id: 'md:work', name: 'Work', parentId: null },
        { id: 'md:work/sub', name: 'Sub', parentId: 'md:work' },
      ],
      prompts: [
        md({ title: 'lib', content: 'Intro text' }),
        md({
          title: 'First',
          description: 'Two -- dashes',
          content: 'Content one',
          folderId: 'md:work/sub',
          tags: ['a', 'b'],
          isFavorite: true,
        }),
        md({ title: 'Second', content: '> kept as content\nmore', folderId: 'md:work/sub' }),
      ],
    },
  ],
  [
    'a marker without metadata, one whose JSON breaks, and an empty section all stay',
    'm.md',
    '<!-- vespra:prompt -->\n# A\n<!-- vespra:prompt {broken} -->\n> q\nB\n<!-- vespra:prompt {"description":"d"} -->',
    {
      source: 'markdown',
      folders: [],
      prompts: [
        md({ title: 'A' }),
        md({ title: 'm', content: '> q\nB' }),
        md({ title: 'm', description: 'd' }),
      ],
    },
  ],
  [
    'lines that only look like markers are text',
    'm.md',
    '<!-- vespra:prompt{"a":1} -->\n<!-- vespra:prompt {"a":1} --> x\n <!-- vespra:prompt -->',
    {
      source: 'markdown',
      folders: [],
      prompts: [md({ title: 'm', content: '<!-- vespra:prompt{"a":1} -->\n<!-- vespra:prompt {"a":1} --> x\n <!-- vespra:prompt -->' })],
    },
  ],
  [
    'a "/" inside a folder name is no level',
    'f.md',
    '<!-- vespra:prompt {"folder":"a/b","description":""} -->\n<!-- vespra:prompt {"folder":"a / b","description":""} -->',
    {
      source: 'markdown',
      folders: [
        { id: 'md:a%2Fb', name: 'a/b', parentId: null },
        { id: 'md:a', name: 'a', parentId: null },
        { id: 'md:a/b', name: 'b', parentId: 'md:a' },
      ],
      prompts: [md({ title: 'f', folderId: 'md:a%2Fb' }), md({ title: 'f', folderId: 'md:a/b' })],
    },
  ],
  [
    'a marker whose folder is not text',
    'bad.md',
    '<!-- vespra:prompt {"folder":["a"],"description":""} -->\n# T',
    "bad.md has a prompt marker whose folder isn't text.",
  ],
  [
    'a marker whose folder is null',
    'bad.md',
    '<!-- vespra:prompt {"folder":null} -->',
    "bad.md has a prompt marker whose folder isn't text.",
  ],
  [
    'metadata text with any character, a description that is not text',
    'u.md',
    '<!-- vespra:prompt {"description":7,"tags":"x"} -->\n# T\n> q\u2028r\nbody',
    { source: 'markdown', folders: [], prompts: [md({ title: 'T', description: 'q\u2028r', content: 'body' })] },
  ],
];

describe('readImportFile', () => {
  it.each(CASES)('%s', (_, name, text, expected) => {
    if (typeof expected === 'string') {
      let thrown: unknown;
      try {
        readImportFile(name, text);
      } catch (e) {
        thrown = e;
      }
      expect(thrown).toBeInstanceOf(ImportReadError);
      expect((thrown as Error).message).toBe(expected);
    } else {
      expect(readImportFile(name, text)).toEqual(expected);
    }
  });
});
