import { describe, expect, it } from 'vitest';
import type { FolderRow, PromptRow } from '../db';
import { samplePrompt } from '../db/testRows';
import { paletteCommands } from './commands';
import { PALETTE_PROMPT_LIMIT, paletteItems, promptSubline, type PaletteItem } from './paletteList';

const commands = paletteCommands({ go: async () => true, syncNow: null });
const at = (hour: number) => `2026-03-01T${String(hour).padStart(2, '0')}:00:00.000Z`;

const labels = (items: PaletteItem[]) =>
  items.map((item) => (item.kind === 'command' ? item.command.label : `prompt ${item.prompt.id}`));

// Used ones by last use; never-used ones by last save, after every used one.
const PROMPTS: PromptRow[] = [
  samplePrompt('never-old', { updated_at: at(1) }),
  samplePrompt('used-9', { last_used_at: at(9), updated_at: at(2) }),
  samplePrompt('never-new', { updated_at: at(8) }),
  samplePrompt('used-5', { last_used_at: at(5), updated_at: at(3) }),
  ...Array.from({ length: 6 }, (_, i) => samplePrompt(`filler-${i}`, { updated_at: at(0) })),
  samplePrompt('opener', { title: 'Open letter to the board', updated_at: at(0) }),
];

describe('the command list', () => {
  it('has the twelve commands with their ids, labels and keys; sync joins only when available', () => {
    expect(commands.map((c) => [c.id, c.label, c.keys ?? ''])).toEqual([
      ['new', 'New prompt', 'Ctrl+N'],
      ['new-folder', 'New folder', 'Ctrl+Shift+N'],
      ['all', 'Show all prompts', ''],
      ['favorites', 'Show favorites', ''],
      ['recent', 'Show recently used', ''],
      ['search', 'Search the library', '/'],
      ['runner', 'Open the Runner', 'Ctrl+2'],
      ['evaluate', 'Evaluate: batch runs, ratings, version compare', 'Ctrl+3'],
      ['history', 'Open run history', 'Ctrl+4'],
      ['import', 'Import or export prompts', ''],
      ['settings', 'Open settings (API keys, models)', 'Ctrl+5'],
      ['shortcuts', 'Keyboard shortcuts', '?'],
    ]);
    const withSync = paletteCommands({ go: async () => true, syncNow: async () => {} });
    expect(withSync.map((c) => c.id).slice(-1)).toEqual(['sync']);
    expect(withSync.at(-1)?.label).toBe('Sync now');
  });
});

describe('paletteItems', () => {
  it.each<[string, string, string[]]>([
    [
      'an empty query: every command, then 8 prompts by last use, then by last save',
      '  ',
      [
        ...commands.map((c) => c.label),
        'prompt used-9',
        'prompt used-5',
        'prompt never-new',
        'prompt never-old',
        'prompt filler-0',
        'prompt filler-1',
        'prompt filler-2',
        'prompt filler-3',
      ],
    ],
    [
      '"open": the three Open commands first, then the prompts',
      'open',
      ['Open the Runner', 'Open run history', 'Open settings (API keys, models)', 'prompt opener'],
    ],
    ['"show fav": only Show favorites among the commands', 'Show   FAV', ['Show favorites']],
    ['a query that matches nothing', 'zzqx', []],
    [
      '"w": at most five commands',
      'w',
      ['New prompt', 'New folder', 'Show all prompts', 'Show favorites', 'Show recently used', 'prompt never-new'],
    ],
  ])('%s', (_name, query, expected) => {
    expect(labels(paletteItems(commands, PROMPTS, query))).toEqual(expected);
  });

  it(`lists at most ${PALETTE_PROMPT_LIMIT} prompts for a query`, () => {
    const many = Array.from({ length: 70 }, (_, i) => samplePrompt(`m${i}`, { title: `Memo ${i}` }));
    const items = paletteItems(commands, many, 'memo');
    expect(items.filter((item) => item.kind === 'prompt')).toHaveLength(PALETTE_PROMPT_LIMIT);
  });
});

describe('promptSubline', () => {
  const folders: FolderRow[] = [
    { id: 'top', name: 'Clients', parent_id: null, created_at: at(0) },
    { id: 'sub', name: 'Acme', parent_id: 'top', created_at: at(0) },
  ];
  it.each<[string, Partial<PromptRow>, string]>([
    ['folder path and the description', { folder_id: 'sub', description: 'Quarterly summary' }, 'Clients / Acme · Quarterly summary'],
    ['the first non-blank line, trimmed', { description: '\n  \n  Second line  \nthird' }, 'Second line'],
    ['the content when the description is empty', { content: '\n\n  Write {{x}}\nmore' }, 'Write {{x}}'],
    ['no folder part for a folder that is gone', { folder_id: 'gone', description: 'd' }, 'd'],
    ['cut to 80 characters', { description: 'é'.repeat(100) }, 'é'.repeat(80)],
  ])('%s', (_name, patch, expected) => {
    expect(promptSubline(samplePrompt('p', patch), folders)).toBe(expected);
  });
});
