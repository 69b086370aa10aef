import type { PromptRow } from '../db';
import { LONG_SKETCH, mayHold, MEDIUM_SKETCH, probe, sketch } from './sketch';
import { fuzzyIndex, fuzzySearch, readFuzzyRows } from './fuzzy';

export { SEARCH_FUZZY_LIMIT } from './fuzzy';

/** The query's words: lower-cased, split at white space, no empty pieces. */
export function searchWords(query: string): string[] {
  return query
    .toLowerCase()
    .split(/\s+/)
    .filter((w) => w !== '');
}

// A row's texts, lower-cased once. The store replaces a row object whenever the row changes, so
// the row itself is the key.
interface Lowered {
  title: string;
  /** Title, description and tags (joined by spaces), one per line. */
  meta: string;
  content: string;
  /** Sketches of meta and content, so most words they lack are known without a search. */
  metaSketch: Int32Array;
  contentSketch: Int32Array;
}

// What to look up for a word in the two kinds of sketch.
interface WordProbe {
  word: string;
  meta: Int32Array;
  content: Int32Array;
}

const probeWords = (words: readonly string[]): WordProbe[] =>
  words.map((word) => ({ word, meta: probe(word, MEDIUM_SKETCH), content: probe(word, LONG_SKETCH) }));

const loweredRows = new WeakMap<PromptRow, Lowered>();

function lowered(prompt: PromptRow): Lowered {
  let texts = loweredRows.get(prompt);
  if (!texts) {
    const title = prompt.title.toLowerCase();
    const meta = `${title}\n${prompt.description.toLowerCase()}\n${prompt.tags.join(' ').toLowerCase()}`;
    const content = prompt.content.toLowerCase();
    const metaSketch = new Int32Array(MEDIUM_SKETCH.size);
    sketch(meta, metaSketch, 0, MEDIUM_SKETCH);
    const contentSketch = new Int32Array(LONG_SKETCH.size);
    sketch(content, contentSketch, 0, LONG_SKETCH);
    texts = { title, meta, content, metaSketch, contentSketch };
    loweredRows.set(prompt, texts);
  }
  return texts;
}

/**
 * 3 when every word is in the title, 2 when every word is in the title, description or tags,
 * 1 when some word is only in the content, 0 when some word is nowhere. Words hold no white
 * space, so none can span the line feeds between the texts.
 */
export function substringRank(prompt: PromptRow, words: readonly string[]): number {
  return rankOf(lowered(prompt), probeWords(words));
}

/** The lowered texts of a list, by position; rows keep theirs across lists. */
const loweredLists = new WeakMap<readonly PromptRow[], Lowered[]>();

function loweredList(prompts: readonly PromptRow[]): Lowered[] {
  let texts = loweredLists.get(prompts);
  if (!texts) {
    texts = prompts.map(lowered);
    loweredLists.set(prompts, texts);
  }
  return texts;
}

// The title is part of the meta text, so a meta sketch that lacks a word rules out both.
function rankOf(texts: Lowered, words: readonly WordProbe[]): number {
  let rank = 3;
  for (const { word, meta, content } of words) {
    const inMeta = mayHold(meta, texts.metaSketch, 0);
    if (inMeta && rank === 3 && texts.title.includes(word)) continue;
    if (inMeta && texts.meta.includes(word)) {
      if (rank > 2) rank = 2;
    } else if (mayHold(content, texts.contentSketch, 0) && texts.content.includes(word)) {
      rank = 1;
    } else {
      return 0;
    }
  }
  return rank;
}

// The last word search of each list. Typing mostly extends the query, and a prompt that holds
// every word of the longer query holds every word of the shorter one, so the next search only
// has to look at the last one's matches.
interface LastWords {
  words: readonly string[];
  /** Positions of the matching prompts, in list order. */
  matches: Int32Array;
}
const lastWords = new WeakMap<readonly PromptRow[], LastWords>();

// True when every prompt that holds all of `next` also holds all of `previous`.
function narrows(previous: readonly string[], next: readonly string[]): boolean {
  return previous.every((old) => next.some((word) => word.includes(old)));
}

function wordMatches(prompts: readonly PromptRow[], words: readonly string[]): PromptRow[] {
  const texts = loweredList(prompts);
  const last = lastWords.get(prompts);
  const pool = last && narrows(last.words, words) ? last.matches : null;
  const size = pool ? pool.length : prompts.length;
  const probes = probeWords(words);
  const byRank: PromptRow[][] = [[], [], []];
  const matches = new Int32Array(size);
  let found = 0;
  for (let k = 0; k < size; k++) {
    const i = pool ? pool[k] : k;
    const rank = rankOf(texts[i], probes);
    if (rank === 0) continue;
    byRank[3 - rank].push(prompts[i]);
    matches[found++] = i;
  }
  lastWords.set(prompts, { words, matches: matches.slice(0, found) });
  return byRank.flat();
}

// Rows read per step of `prepareSearch` between looks at the clock, and how far it got per list.
const PREPARE_STEP = 128;
const prepared = new WeakMap<readonly PromptRow[], number>();

/**
 * Builds what the searches of `prompts` need, so typing doesn't pay for it, for about `budgetMs`
 * at most; true once everything is built. Rows keep what is built for them, so the next call
 * goes on where this one stopped.
 */
export function prepareSearch(prompts: readonly PromptRow[], budgetMs = Infinity): boolean {
  const start = performance.now();
  for (let i = prepared.get(prompts) ?? 0; i < prompts.length; i += PREPARE_STEP) {
    const step = prompts.slice(i, i + PREPARE_STEP);
    for (const prompt of step) lowered(prompt);
    readFuzzyRows(step);
    prepared.set(prompts, i + PREPARE_STEP);
    if (performance.now() - start > budgetMs) return false;
  }
  loweredList(prompts);
  fuzzyIndex(prompts);
  return true;
}

/**
 * Word matches by rank (ties in input order), then the fuzzy matches of titles, descriptions and
 * tags that aren't word matches. A query without words returns the input unchanged.
 */
export function searchPrompts(
  prompts: readonly PromptRow[],
  query: string,
): readonly PromptRow[] {
  const words = searchWords(query);
  if (words.length === 0) return prompts;
  const matches = wordMatches(prompts, words);
  // For up to two characters Fuse allows no error, so each of its matches holds the query (one
  // word) in a title, description or tag, and is a word match already.
  if (query.trim().toLowerCase().length <= 2) return matches;
  const found = new Set(matches);
  for (const prompt of fuzzySearch(prompts, query)) {
    if (!found.has(prompt)) {
      found.add(prompt);
      matches.push(prompt);
    }
  }
  return matches;
}
