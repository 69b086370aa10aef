import { describe, expect, it } from 'vitest';
import type { PromptRow } from '../db';
import { samplePrompt } from '../db/testRows';
import { searchPrompts, searchWords, substringRank } from './search';

const titles = (prompts: readonly PromptRow[]) => prompts.map((p) => p.title);

// About a dozen prompts, in the order a view would hand them to the search.
const LIBRARY: PromptRow[] = [
  samplePrompt('a', { title: 'Customer reply', content: 'Thank the customer; attach the invoice summary.' }),
  samplePrompt('b', { title: 'Invoice notes', tags: ['summary'] }),
  samplePrompt('c', { title: 'Invoice summary for the board' }),
  samplePrompt('d', { title: 'Invoice only', description: 'Just the invoice.' }),
  samplePrompt('e', { title: 'Quarterly invoice', content: 'Write a summary of it.' }),
  samplePrompt('f', { title: 'Monthly Invoice Summary' }),
  samplePrompt('g', { title: 'Meeting agenda', description: 'invoice and summary review' }),
  samplePrompt('h', { title: 'Translate a letter', content: 'zebraword appears only here' }),
  samplePrompt('i', { title: 'Extract fields as JSON', tags: ['data'] }),
  samplePrompt('j', { title: 'Rewrite in a different tone', tags: ['writing'] }),
  samplePrompt('k', { title: 'Name ideas', description: 'Brainstorm product names' }),
  samplePrompt('l', { title: 'Release notes', tags: ['Work', 'work'] }),
];

describe('searchWords', () => {
  it.each([
    ['  Invoice   SUMMARY\t', ['invoice', 'summary']],
    ['   ', []],
    ['', []],
    ['a\nb', ['a', 'b']],
  ])('%j', (query, words) => {
    expect(searchWords(query)).toEqual(words);
  });
});

describe('substringRank', () => {
  it.each([
    ['both words in the title', 'c', 3],
    ['case does not count', 'f', 3],
    ['one word in the title, the other a tag', 'b', 2],
    ['both in the description', 'g', 2],
    ['one word only in the content', 'e', 1],
    ['both only in the content', 'a', 1],
    ['only one of the words anywhere', 'd', 0],
  ])('%s', (_name, id, rank) => {
    const prompt = LIBRARY.find((p) => p.id === id)!;
    expect(substringRank(prompt, ['invoice', 'summary'])).toBe(rank);
  });
});

describe('searchPrompts', () => {
  it('ranks "invoice summary": title (3), then title, description or tags (2), then content (1)', () => {
    const found = searchPrompts(LIBRARY, 'invoice summary');
    // Word matches by rank, list order within a rank; "Invoice only" has one word, no match.
    expect(titles(found).slice(0, 6)).toEqual([
      'Invoice summary for the board',
      'Monthly Invoice Summary',
      'Invoice notes',
      'Meeting agenda',
      'Customer reply',
      'Quarterly invoice',
    ]);
  });

  it('finds a title with a one-letter typo after every word match', () => {
    const library = [
      samplePrompt('t', { title: 'Extract fields as JSON' }),
      samplePrompt('w', { title: 'Notes', content: 'extrect the names' }),
    ];
    expect(titles(searchPrompts(library, 'Extrect'))).toEqual(['Notes', 'Extract fields as JSON']);
  });

  it('finds a word that is only in the content by words, never fuzzily', () => {
    expect(titles(searchPrompts(LIBRARY, 'zebraword'))).toEqual(['Translate a letter']);
    // One letter off: the content is not searched fuzzily, so nothing is found.
    expect(searchPrompts(LIBRARY, 'zebrawerd')).toEqual([]);
  });

  it('keeps at most 50 fuzzy results', () => {
    const library = Array.from({ length: 80 }, (_, i) => samplePrompt(`n${i}`, { title: `Nane ${i}` }));
    expect(searchPrompts(library, 'name')).toHaveLength(50);
  });

  it('returns the list unchanged, in its order, for a query of spaces', () => {
    expect(searchPrompts(LIBRARY, '   ')).toBe(LIBRARY);
  });

  it('gives the same answer whether the query was typed a letter at a time or at once', () => {
    const typed = 'invoice summ';
    let last: readonly PromptRow[] = [];
    for (let i = 1; i <= typed.length; i++) last = searchPrompts(LIBRARY, typed.slice(0, i));
    const fresh = LIBRARY.map((p) => ({ ...p }));
    expect(titles(last)).toEqual(titles(searchPrompts(fresh, typed)));
    // Shortening the query widens the matches again.
    expect(titles(searchPrompts(LIBRARY, 'inv'))).toContain('Invoice only');
  });
});
