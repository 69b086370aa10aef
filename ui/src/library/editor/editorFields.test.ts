import { describe, expect, it } from 'vitest';
import { samplePrompt } from '../../db/testRows';
import { normalizeTag } from '../../exchange/normalizeTag';
import { deleteMessage, fieldsOf, isDirty, markdownFileName } from './editorFields';
import { placeholderWarnings } from './improve';

describe('markdownFileName', () => {
  it.each([
    ['Weekly report: Q3 / EU', 'weekly-report-q3-eu.md'],
    ['?!/ :', 'prompt.md'],
    ['', 'prompt.md'],
    ['Ünïcode', 'n-code.md'],
    ['--Already--dashed--', 'already-dashed.md'],
  ])('%j gives %j', (title, name) => {
    expect(markdownFileName(title)).toBe(name);
  });
});

describe('normalizeTag', () => {
  it.each([
    [' #My Tag ', 'my-tag'],
    ['Work\t\n Items', 'work-items'],
    ['##double', '#double'],
    ['# spaced', '-spaced'],
    ['   ', ''],
  ])('%j gives %j', (text, tag) => {
    expect(normalizeTag(text)).toBe(tag);
  });
});

describe('the dirty rule', () => {
  const stored = samplePrompt('p', { tags: ['a b'], folder_id: 'f1' });
  it.each<[string, Partial<ReturnType<typeof fieldsOf>>, boolean]>([
    ['nothing changed', {}, false],
    ['tags that read alike when joined with spaces', { tags: ['a', 'b'] }, true],
    ['a new title', { title: 'x' }, true],
    ['no folder', { folder: null }, true],
    ['a new description', { description: 'd' }, true],
    ['the same tags in a new list', { tags: ['a b'] }, false],
  ])('%s: dirty %s', (_, patch, dirty) => {
    expect(isDirty({ ...fieldsOf(stored), ...patch }, stored)).toBe(dirty);
  });
});

describe('deleteMessage', () => {
  it.each<[number | null, string]>([
    [0, 'Its version history is deleted too.'],
    [1, 'Its version history and 1 run in History are deleted too.'],
    [3, 'Its version history and 3 runs in History are deleted too.'],
    [null, 'Its version history and any runs in History are deleted too.'],
  ])('%s runs', (runs, message) => {
    expect(deleteMessage(runs)).toBe(message);
  });
});

describe('placeholderWarnings', () => {
  it.each<[string, string, string, string[]]>([
    [
      'a rename warns both ways with it and a column',
      'About {{topic}}.',
      'About {{subject}}.',
      [
        'Drops {{topic}}: runs and batches would no longer fill it.',
        'Adds {{subject}}: datasets need a column for it.',
      ],
    ],
    [
      'several names take them and columns',
      '{{a}} {{b}} {{keep}}',
      '{{keep}} {{c}} {{d}}',
      [
        'Drops {{a}}, {{b}}: runs and batches would no longer fill them.',
        'Adds {{c}}, {{d}}: datasets need columns for them.',
      ],
    ],
    ['only an addition', 'Plain', 'Plain {{x}}', ['Adds {{x}}: datasets need a column for it.']],
    ['the same names in another order', '{{a}} {{b}}', '{{b}} then {{a}}', []],
  ])('%s', (_, current, improved, lines) => {
    expect(placeholderWarnings(current, improved)).toEqual(lines);
  });
});
