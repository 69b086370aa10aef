import { memo, useEffect, useLayoutEffect, useReducer, useRef, type ComponentPropsWithoutRef, type ReactNode } from 'react';
import Markdown, { type Components, type Options } from 'react-markdown';
import { definitionsPrefix, splitMarkdown, type MarkdownSplit, type MarkdownTree } from './markdownBlocks';

type PluggableList = NonNullable<Options['remarkPlugins']>;

const LIVE_SCHEMES = new Set(['http:', 'https:', 'mailto:']);

/** Only absolute http, https and mailto addresses may leave the application. */
export function isLiveLink(href: string | undefined): href is string {
  if (!href) return false;
  try {
    return LIVE_SCHEMES.has(new URL(href).protocol);
  } catch {
    return false; // relative, or not an address at all
  }
}

// An answer is outside input: its links never navigate the window. A live one opens in the
// browser (target _blank hands it to the opener's link script); any other stays plain text.
function AnswerLink({ href, children, title }: ComponentPropsWithoutRef<'a'> & { node?: unknown }) {
  if (!isLiveLink(href)) return <span className="runner-link-inert">{children}</span>;
  return (
    <a href={href} title={title ?? href} target="_blank" rel="noopener noreferrer">
      {children}
    </a>
  );
}

export const ANSWER_COMPONENTS: Components = { a: AnswerLink };

// Hands react-markdown the tree the split already parsed, so a final block is parsed once.
function parsedAlready(this: { parser?: unknown }, tree: MarkdownTree) {
  this.parser = () => tree;
}

/** What one block renders: its text, and its tree when it has one. */
export interface BlockSource {
  text: string;
  tree: MarkdownTree | null;
}

/** One Markdown document, CommonMark only, raw HTML shown as text. */
export const MarkdownBlock = memo(function MarkdownBlock({ text, tree }: BlockSource) {
  const plugins = tree ? ([[parsedAlready, tree]] as PluggableList) : undefined;
  return (
    <Markdown components={ANSWER_COMPONENTS} remarkPlugins={plugins}>
      {text}
    </Markdown>
  );
});

/** The blocks to render, in order: each final block, then the growing tail. */
export function answerBlocks(split: MarkdownSplit): BlockSource[] {
  // Link definitions reach across blocks; with any about, blocks are parsed with them in front.
  const defs = definitionsPrefix(split.text);
  const blocks: BlockSource[] = split.blocks.map((b) => (defs ? { text: defs + b.text, tree: null } : b));
  if (split.tail !== '') blocks.push({ text: defs + split.tail, tree: null });
  return blocks;
}

/** How much more of an answer one render shows; a long answer given at once fills in frame by frame. */
export const REVEAL_CHARS = 2048;

export interface AnswerMarkdownProps {
  text: string;
  /** Follows the last block (the caret of a running model). */
  after?: ReactNode;
  /** Called after every render that changed what is shown, once the page holds it. */
  onShown?: () => void;
}

/**
 * An answer rendered as Markdown block by block: while it streams, only its last block is
 * parsed again; a long text that arrives at once (a stored run, a pane catching up) is shown a
 * few KB per frame, so no frame parses all of it.
 */
export function AnswerMarkdown({ text, after, onShown }: AnswerMarkdownProps) {
  const split = useRef<MarkdownSplit | null>(null);
  const [, reveal] = useReducer((n: number) => n + 1, 0);
  const shownBefore = split.current && text.startsWith(split.current.text) ? split.current.text.length : 0;
  const shown = Math.min(text.length, shownBefore + REVEAL_CHARS);
  split.current = splitMarkdown(split.current, shown === text.length ? text : text.slice(0, shown));
  const complete = shown === text.length;
  useLayoutEffect(() => onShown?.());
  useEffect(() => {
    if (complete) return;
    const id = requestAnimationFrame(reveal);
    return () => cancelAnimationFrame(id);
  });
  return (
    <div className="runner-answer">
      {answerBlocks(split.current).map((block, i) => (
        <div className="runner-answer-block" key={i}>
          <MarkdownBlock text={block.text} tree={block.tree} />
        </div>
      ))}
      {complete && after}
    </div>
  );
}
