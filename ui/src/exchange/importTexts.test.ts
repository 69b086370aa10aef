import { describe, expect, it } from 'vitest';
import type { ImportPlan } from './exchangeTypes';
import { fileLineText, importedToast, importSummary, savedToast } from './importTexts';

const plan = (prompts: number, folders: number, versions: number, skipped: number) =>
  ({
    prompts: Array(prompts).fill({}),
    folders: Array(folders).fill({}),
    versions: Array(versions).fill({}),
    skipped,
  }) as ImportPlan;

describe('the import and export texts', () => {
  it.each([
    [plan(0, 0, 0, 0), 'Nothing to import.', 'Imported 0 prompts'],
    [plan(0, 0, 0, 1), 'All 1 prompts are already in the library.', 'Imported 0 prompts (1 already in the library)'],
    [plan(0, 0, 0, 7), 'All 7 prompts are already in the library.', 'Imported 0 prompts (7 already in the library)'],
    [plan(1, 0, 0, 0), 'Adds 1 prompt.', 'Imported 1 prompt'],
    [plan(0, 1, 0, 0), 'Adds 0 prompts, 1 folder.', 'Imported 0 prompts and 1 folder'],
    [
      plan(2, 3, 1, 1),
      'Adds 2 prompts, 3 folders and 1 earlier version. Skips 1 already in the library.',
      'Imported 2 prompts and 3 folders (1 already in the library)',
    ],
    [plan(1, 1, 4, 0), 'Adds 1 prompt, 1 folder and 4 earlier versions.', 'Imported 1 prompt and 1 folder'],
    [plan(5, 0, 2, 2), 'Adds 5 prompts and 2 earlier versions. Skips 2 already in the library.', 'Imported 5 prompts (2 already in the library)'],
  ])('%#: summary and toast', (p, summary, toast) => {
    expect(importSummary(p)).toBe(summary);
    expect(importedToast(p)).toBe(toast);
  });

  it.each([
    [fileLineText('vespra', 1), 'Vespra export · 1 prompt'],
    [fileLineText('stashel', 0), 'Stashel export · 0 prompts'],
    [fileLineText('markdown', 3), 'Markdown · 3 prompts'],
    [savedToast(1, '/home/u/a.md'), 'Saved 1 prompt to /home/u/a.md'],
    [savedToast(2, '/x.json'), 'Saved 2 prompts to /x.json'],
  ])('%s', (text, expected) => {
    expect(text).toBe(expected);
  });
});
