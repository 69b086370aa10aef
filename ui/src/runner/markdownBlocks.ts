import { fromMarkdown } from 'mdast-util-from-markdown';

/**
 * A growing answer split into top-level Markdown blocks, so that a new piece of text re-parses
 * only the last block. Every top-level block but the last is final: block parsing goes line by
 * line and never reopens a block once a later one has started, and a block parsed alone gives
 * what it gave in place. Link reference definitions are the exception (they reach across
 * blocks), so they are handed to every block.
 */
export interface MarkdownSplit {
  /** The text this split is of. */
  text: string;
  /** Final blocks in order; their texts joined with `tail` give `text`. */
  blocks: string[];
  /** The last block and whatever follows; still growing. */
  tail: string;
  /** The tail's length at the last attempt to split it. */
  checkedAt: number;
}

/** How much the tail grows before it is split again; parsing it is the cost. */
export const RESPLIT_GROWTH = 512;

/**
 * Moves every finished top-level block of the tail into `blocks`. Only whole lines are parsed:
 * the last line may still change what it is ("2" becomes the list item "2." and joins the list
 * above), so it never decides that a block before it is finished.
 */
function splitTail(split: MarkdownSplit): MarkdownSplit {
  const whole = split.tail.slice(0, split.tail.lastIndexOf('\n') + 1);
  const children = whole === '' ? [] : fromMarkdown(whole).children;
  if (children.length < 2) return { ...split, checkedAt: split.tail.length };
  const starts = children.map((c) => c.position?.start.offset ?? 0);
  const blocks = [...split.blocks];
  for (let i = 0; i < starts.length - 1; i++) blocks.push(split.tail.slice(i === 0 ? 0 : starts[i], starts[i + 1]));
  const tail = split.tail.slice(starts[starts.length - 1]);
  return { text: split.text, blocks, tail, checkedAt: tail.length };
}

/**
 * The split of `text`, reusing `previous` when `text` only grew at its end. The tail is parsed
 * again once it has grown by `growth` characters.
 */
export function splitMarkdown(previous: MarkdownSplit | null, text: string, growth = RESPLIT_GROWTH): MarkdownSplit {
  let split: MarkdownSplit;
  if (previous && text.length >= previous.text.length && text.startsWith(previous.text)) {
    if (text.length === previous.text.length) return previous;
    split = { ...previous, text, tail: previous.tail + text.slice(previous.text.length) };
  } else {
    split = { text, blocks: [], tail: text, checkedAt: 0 };
  }
  return split.tail.length - split.checkedAt >= growth ? splitTail(split) : split;
}

// Lines that may define a link reference ("[label]: destination"), also inside quotes and list
// items; group 1 is the definition itself.
const DEFINITION_LINE = /^(?:[ \t]*(?:>|[-+*]|\d{1,9}[.)])(?=[ \t>]|$))*[ \t]*(\[(?:[^\]\\\n]|\\.)+\]:[ \t]*\S.*)$/gm;

/**
 * The link reference definitions of the text, to put in front of every block, ending in a blank
 * line; "" when there are none. A line counts when it parses as a definition by itself (one
 * inside a code block is taken too; it changes nothing unless a reference uses its label).
 */
export function definitionsPrefix(text: string): string {
  if (!text.includes(']:')) return '';
  const lines = [...text.matchAll(DEFINITION_LINE)].map((m) => m[1]);
  if (lines.length === 0) return '';
  const candidates = lines.join('\n\n');
  const defs = fromMarkdown(candidates)
    .children.filter((c) => c.type === 'definition')
    .map((c) => candidates.slice(c.position?.start.offset, c.position?.end.offset));
  return defs.length ? `${defs.join('\n')}\n\n` : '';
}
