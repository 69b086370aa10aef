import { fromMarkdown } from 'mdast-util-from-markdown';

/**
 * A growing answer split into top-level Markdown blocks, so that a new piece of text re-parses
 * only the last block. Every top-level block but the last is final: block parsing goes line by
 * line and never reopens a block once a later one has started, and a block parsed alone gives
 * what it gave in place. Link reference definitions are the exception (they reach across
 * blocks), so they are handed to every block.
 */
export type MarkdownTree = ReturnType<typeof fromMarkdown>;

/** A final block: its text and the tree its parse gave, so it is never parsed again. */
export interface MarkdownPart {
  text: string;
  tree: MarkdownTree;
}

export interface MarkdownSplit {
  /** The text this split is of. */
  text: string;
  /** Final blocks in order; their texts joined with `tail` give `text`. */
  blocks: MarkdownPart[];
  /** The last block and whatever follows; still growing. */
  tail: string;
  /** How much of the tail has been looked at for a place to split. */
  checkedAt: number;
}

/**
 * Without a likely block start, the tail is parsed again after growing this much. Parsing is the
 * cost (about 1.5 ms per KB), so it happens when a new block has probably begun: after a blank
 * line, at a line that starts at the margin.
 */
export const RESPLIT_GROWTH = 4096;

const LIKELY_BLOCK_START = /\n[ \t]*\n[^ \t\n]/;

/**
 * Moves every finished top-level block of the tail into `blocks`. Only whole lines are parsed:
 * the last line may still change what it is ("2" becomes the list item "2." and joins the list
 * above), so it never decides that a block before it is finished.
 */
function splitTail(split: MarkdownSplit, whole: number): MarkdownSplit {
  const children = fromMarkdown(split.tail.slice(0, whole)).children;
  if (children.length < 2) return { ...split, checkedAt: whole };
  const starts = children.map((c) => c.position?.start.offset ?? 0);
  const blocks = [...split.blocks];
  for (let i = 0; i < starts.length - 1; i++) {
    const text = split.tail.slice(i === 0 ? 0 : starts[i], starts[i + 1]);
    blocks.push({ text, tree: { type: 'root', children: [children[i]] } });
  }
  const last = starts[starts.length - 1];
  return { text: split.text, blocks, tail: split.tail.slice(last), checkedAt: whole - last };
}

/**
 * The split of `text`, reusing `previous` when `text` only grew at its end. The tail is parsed
 * again when its new whole lines look like the start of a block, or have grown by `growth`.
 */
export function splitMarkdown(previous: MarkdownSplit | null, text: string, growth = RESPLIT_GROWTH): MarkdownSplit {
  let split: MarkdownSplit;
  if (previous && text.length >= previous.text.length && text.startsWith(previous.text)) {
    if (text.length === previous.text.length) return previous;
    split = { ...previous, text, tail: previous.tail + text.slice(previous.text.length) };
  } else {
    split = { text, blocks: [], tail: text, checkedAt: 0 };
  }
  const whole = split.tail.lastIndexOf('\n') + 1;
  if (whole <= split.checkedAt) return split;
  // From a little before the last look, so a blank line that straddles it still counts.
  const fresh = split.tail.slice(Math.max(0, split.checkedAt - 2), whole);
  const due = whole - split.checkedAt >= growth || LIKELY_BLOCK_START.test(fresh);
  return due ? splitTail(split, whole) : split;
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
