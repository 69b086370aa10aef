import { describe, expect, it } from 'vitest';
import { samplePrompt } from '../db/testRows';
import { promptToMarkdown } from './libraryExchange';

describe('promptToMarkdown', () => {
  const folders = [{ id: 'f1', name: 'Work', parent_id: null, created_at: '2026-01-01T00:00:00.000Z' }];
  it.each([
    [
      'a bare prompt: only the description in the marker, no quote block',
      { title: 'T', content: 'Text' },
      '<!-- vespra:prompt {"description":""} -->\n# T\n\nText\n',
    ],
    [
      'a folder that is gone is left out',
      { title: 'T', content: '', folder_id: 'gone' },
      '<!-- vespra:prompt {"description":""} -->\n# T\n\n\n',
    ],
    [
      'no two hyphens in a row inside the marker',
      { title: 'T', content: 'C', folder_id: 'f1', description: 'a---b ', tags: ['--x'] },
      '<!-- vespra:prompt {"folder":"Work","tags":["-\\u002dx"],"description":"a-\\u002d-b "} -->\n' +
        '# T\n\n> a---b\n\nC\n',
    ],
  ])('%s', (_, patch, markdown) => {
    expect(promptToMarkdown(samplePrompt('p', patch), folders)).toBe(markdown);
  });
});
