import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { answerBlocks, MarkdownBlock, type BlockSource } from './AnswerMarkdown';
import { splitMarkdown, type MarkdownSplit } from './markdownBlocks';

// The whole document puts a newline between its top-level nodes; blocks rendered apart don't.
const html = (blocks: BlockSource[]) =>
  blocks
    .map((b) => renderToStaticMarkup(<MarkdownBlock text={b.text} tree={b.tree} />))
    .join('')
    .replace(/(<\/[a-z0-9]+>|<hr\/>)\n/g, '$1')
    .replace(/\n(?=<(?:p|h[1-6]|ul|ol|pre|blockquote|hr)[ >/])/g, '')
    .replace(/&gt;\n(?=&lt;)/g, '&gt;');

const DOCS: Record<string, string> = {
  mixed: [
    '# Title',
    'Intro with **bold**, `code` and a [link](https://example.com).',
    '',
    '1. First',
    '',
    '2. Second',
    '   ```js',
    '   const a = 1;',
    '',
    '   const b = 2;',
    '   ```',
    '3. Third',
    '',
    'After the list.',
    'Setext',
    '======',
    '',
    '> quote',
    'lazy',
    '',
    '    indented code',
    '',
    '    more code',
    '',
    '---',
    '- a',
    '- b',
    '',
    '  continued',
    '',
    '* new list',
    '',
    '<div>',
    '',
    '*html stays text*',
    '</div>',
    '',
    '<pre>',
    '',
    'inside pre',
    '</pre>',
    '',
    'Ends here.',
  ].join('\n'),
  fences: [
    '```',
    'top',
    '',
    'text in fence',
    '```',
    '',
    '- ```',
    '  in item',
    '',
    '  ```',
    '',
    '```',
    '# not a heading',
    '',
    '~~~~',
    '```',
    'still fenced',
    '~~~~',
    '',
    '1. step',
    '   ```',
    '   open in item',
    '',
    'outside again',
    '```',
    'a new fence',
    '',
    'unclosed',
  ].join('\n'),
  references: [
    'See [the docs][d] and [other].',
    '',
    '[d]: https://example.com/docs "Docs"',
    '',
    '> [other]: https://example.com/other',
    '',
    'Again [d].',
  ].join('\n'),
};

function streamed(text: string, step: number, growth: number): MarkdownSplit[] {
  const splits: MarkdownSplit[] = [];
  let split: MarkdownSplit | null = null;
  for (let end = step; end < text.length + step; end += step) {
    split = splitMarkdown(split, text.slice(0, Math.min(end, text.length)), growth);
    splits.push(split);
  }
  return splits;
}

describe('splitMarkdown', () => {
  it.each(Object.keys(DOCS))('renders %s block by block exactly as a whole, at every point of the stream', (name) => {
    const doc = DOCS[name];
    for (const [step, growth] of [
      [3, 1],
      [7, 1],
      [13, 40],
    ]) {
      for (const split of streamed(doc, step, growth)) {
        expect([...split.blocks.map((b) => b.text), split.tail].join('')).toBe(split.text);
        expect(html(answerBlocks(split)), `${name} up to ${split.text.length}`).toBe(html([{ text: split.text, tree: null }]));
      }
    }
  });

  it('splits finished blocks off and keeps them while the text grows', () => {
    const splits = streamed(DOCS.mixed, 5, 1);
    const last = splits.at(-1)!;
    expect(last.blocks.length).toBeGreaterThan(10);
    expect(last.tail).toBe('<pre>\n\ninside pre\n</pre>\n\nEnds here.');
    // A block, once final, is the same text from then on.
    for (let i = 1; i < splits.length; i++)
      expect(splits[i].blocks.slice(0, splits[i - 1].blocks.length)).toEqual(splits[i - 1].blocks);
  });

  it('starts over when the text is replaced rather than extended', () => {
    const a = splitMarkdown(null, 'one\n\ntwo\n\nthree\n', 1);
    expect([...a.blocks.map((x) => x.text), a.tail]).toEqual(['one\n\n', 'two\n\n', 'three\n']);
    const b = splitMarkdown(a, 'other\n\ntext\n', 1);
    expect([...b.blocks.map((x) => x.text), b.tail]).toEqual(['other\n\n', 'text\n']);
    expect(splitMarkdown(b, 'other\n\ntext\n', 1)).toBe(b);
    // The last line may still become something else, so it never finishes a block above it.
    expect(splitMarkdown(null, 'one\n\n2', 1).blocks).toEqual([]);
  });
});
