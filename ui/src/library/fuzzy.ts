import Fuse, { type IFuseOptions } from 'fuse.js';
import type { PromptRow } from '../db';
import { charProbe, lacking, mayHold, pairProbe, probe, SHORT_SKETCH, sketch } from './sketch';

/** The most fuzzy results one search takes. */
export const SEARCH_FUZZY_LIMIT = 50;

const KEYS = [
  { name: 'title', weight: 3 },
  { name: 'description', weight: 1 },
  { name: 'tags', weight: 2 },
] as const;
const THRESHOLD = 0.35;

export const FUZZY_OPTIONS: IFuseOptions<PromptRow> = {
  keys: KEYS.map((k) => ({ ...k })),
  threshold: THRESHOLD,
  ignoreLocation: true,
};

// Fuse.js scans every title, description and tag of every prompt for each query: far too slow for
// a keystroke at 10,000 prompts. So the search here finds Fuse's 50 best prompts itself and then
// lets Fuse rank exactly those. A prompt's Fuse score depends only on its own texts, and ties go
// by list order, which the candidates keep, so Fuse's answer for them is its answer for the whole
// list.
//
// For these options Fuse accepts a text when some part of it is within the allowed number of
// edits of the pattern, scores it by the fewest edits, and multiplies the scores of a prompt's
// texts. The fewest edits are counted here with Myers' bit-vector algorithm, but only where they
// can matter: the pattern is cut into one piece more than the edits allowed, every edit spoils at
// most one piece, so a text lacking some pieces needs at least that many edits; and a prompt whose
// lowest possible score can't reach the 50th best is passed over. `fuzzy.test.ts` checks
// the results against Fuse itself.

const TOTAL_WEIGHT = KEYS.reduce((sum, k) => sum + k.weight, 0);
const WEIGHTS = KEYS.map((k) => k.weight / TOTAL_WEIGHT);
/** Fuse's bitap works on at most 32 characters; longer queries are split, so Fuse does those. */
const MAX_PATTERN = 32;

/** One prompt's non-blank texts as Fuse searches them: the title, the description, each tag. */
interface FuzzyRow {
  /** Lower-cased, as Fuse compares them. */
  texts: string[];
  keys: number[];
  /** Fuse's field-length norm of each text. */
  norms: number[];
  /** SHORT_SKETCH.size words per text. */
  sketches: Int32Array;
}

// Kept per row: the store replaces a row object whenever the row changes.
const fuzzyRows = new WeakMap<PromptRow, FuzzyRow>();

/** Reads the rows not read yet, with the texts and norms of Fuse's own index of them. */
export function readFuzzyRows(rows: readonly PromptRow[]): void {
  const missing = rows.filter((row) => !fuzzyRows.has(row));
  if (missing.length === 0) return;
  for (const record of Fuse.createIndex(FUZZY_OPTIONS.keys!, missing).records) {
    const row: FuzzyRow = { texts: [], keys: [], norms: [], sketches: new Int32Array(0) };
    for (let key = 0; key < KEYS.length; key++) {
      const entry = record.$?.[key];
      if (!entry) continue;
      for (const sub of Array.isArray(entry) ? entry : [entry]) {
        if (sub.v === undefined) continue;
        row.texts.push(sub.v.toLowerCase());
        row.keys.push(key);
        row.norms.push(sub.n ?? 1);
      }
    }
    row.sketches = new Int32Array(row.texts.length * SHORT_SKETCH.size);
    row.texts.forEach((text, t) => sketch(text, row.sketches, t * SHORT_SKETCH.size, SHORT_SKETCH));
    fuzzyRows.set(missing[record.i], row);
  }
}

/** A list's rows as Fuse searches them; prompt p's texts are numbered from first[p] on. */
interface FuzzyIndex {
  rows: FuzzyRow[];
  first: Int32Array;
}

const indexes = new WeakMap<readonly PromptRow[], FuzzyIndex>();

export function fuzzyIndex(prompts: readonly PromptRow[]): FuzzyIndex {
  let index = indexes.get(prompts);
  if (index) return index;
  readFuzzyRows(prompts);
  const rows = prompts.map((p) => fuzzyRows.get(p)!);
  const first = new Int32Array(rows.length + 1);
  rows.forEach((row, p) => {
    first[p + 1] = first[p] + row.texts.length;
  });
  index = { rows, first };
  indexes.set(prompts, index);
  return index;
}

interface Pattern {
  text: string;
  /** Per character, the bit of each position where the pattern holds it. */
  ascii: Int32Array;
  other: Map<number, number>;
  /** The most edits Fuse allows this pattern. */
  maxErrors: number;
  /** maxErrors + 1 pieces of the pattern. */
  pieces: string[];
  /** Probes of the pattern's characters, of its pairs, and of each piece, for the sketches. */
  chars: Int32Array;
  pairs: Int32Array;
  pieceProbes: Int32Array[];
}

function makePattern(text: string): Pattern {
  const m = text.length;
  const ascii = new Int32Array(128);
  const other = new Map<number, number>();
  for (let i = 0; i < m; i++) {
    const c = text.charCodeAt(i);
    if (c < 128) ascii[c] |= 1 << i;
    else other.set(c, (other.get(c) ?? 0) | (1 << i));
  }
  // Fuse tries one more error while errors / length stays within the threshold.
  let maxErrors = 0;
  while (maxErrors + 1 < m && (maxErrors + 1) / m <= THRESHOLD) maxErrors++;
  const pieces: string[] = [];
  const parts = maxErrors + 1;
  for (let p = 0; p < parts; p++) {
    pieces.push(text.slice(Math.floor((p * m) / parts), Math.floor(((p + 1) * m) / parts)));
  }
  return {
    text,
    ascii,
    other,
    maxErrors,
    pieces,
    chars: charProbe(text, SHORT_SKETCH),
    pairs: pairProbe(text, SHORT_SKETCH),
    pieceProbes: pieces.map((piece) => probe(piece, SHORT_SKETCH)),
  };
}

/** The fewest edits that turn the pattern into some part of `text` (Myers, 1999). */
function fewestEdits(text: string, pattern: Pattern): number {
  const m = pattern.text.length;
  const last = 1 << (m - 1);
  const { ascii, other } = pattern;
  let pv = -1;
  let mv = 0;
  let score = m;
  let best = m;
  for (let j = 0; j < text.length; j++) {
    const c = text.charCodeAt(j);
    const eq = c < 128 ? ascii[c] : (other.get(c) ?? 0);
    const xv = eq | mv;
    const xh = ((((eq & pv) + pv) | 0) ^ pv) | eq;
    let ph = mv | ~(xh | pv);
    let mh = pv & xh;
    if (ph & last) score++;
    else if (mh & last) {
      score--;
      if (score < best) best = score;
    }
    ph <<= 1;
    mh <<= 1;
    pv = mh | ~(xv | ph);
    mv = ph & xv;
  }
  return best;
}

const NO_MATCH = -1;

function holds(row: FuzzyRow, k: number, part: string, probed: Int32Array): boolean {
  return mayHold(probed, row.sketches, k * SHORT_SKETCH.size) && row.texts[k].includes(part);
}

/**
 * What the text can give: Fuse's score when it is sure without counting edits (0 for the
 * pattern itself, 0.001 for a text holding it), NO_MATCH, or minus one minus the fewest edits it
 * could need. Each edit changes one character of the pattern (or slips in between two), so it
 * mends at most one of the pattern's characters the text lacks, two of its pairs, one piece.
 */
function quickScore(row: FuzzyRow, k: number, pattern: Pattern): number {
  const text = row.texts[k];
  if (text === pattern.text) return 0;
  const at = k * SHORT_SKETCH.size;
  const lackingChars = lacking(pattern.chars, row.sketches, at);
  const lackingPairs = lacking(pattern.pairs, row.sketches, at);
  if (lackingChars === 0 && lackingPairs === 0 && text.includes(pattern.text)) return 0.001;
  let edits = Math.max(1, lackingChars, Math.ceil(lackingPairs / 2));
  if (edits > pattern.maxErrors) return NO_MATCH;
  let missing = 0;
  for (let i = 0; i < pattern.pieces.length; i++) {
    if (!holds(row, k, pattern.pieces[i], pattern.pieceProbes[i])) missing++;
  }
  edits = Math.max(edits, missing);
  return edits > pattern.maxErrors ? NO_MATCH : -edits - 1;
}

// One text's factor in Fuse's product of scores.
function factor(row: FuzzyRow, k: number, score: number): number {
  return Math.pow(score === 0 ? Number.EPSILON : score, WEIGHTS[row.keys[k]] * row.norms[k]);
}

/** The best prompts so far, by score and then list order. */
class Best {
  readonly scores: number[] = [];
  readonly prompts: number[] = [];
  /** The log of the last score, once the list is full. */
  worstLog = Infinity;

  offer(score: number, p: number): void {
    const { scores, prompts } = this;
    const before = (i: number) => score < scores[i] || (score === scores[i] && p < prompts[i]);
    if (scores.length === SEARCH_FUZZY_LIMIT && !before(scores.length - 1)) return;
    let at = scores.length;
    while (at > 0 && before(at - 1)) at--;
    scores.splice(at, 0, score);
    prompts.splice(at, 0, p);
    if (scores.length > SEARCH_FUZZY_LIMIT) {
      scores.pop();
      prompts.pop();
    }
    if (scores.length === SEARCH_FUZZY_LIMIT) this.worstLog = Math.log(scores[scores.length - 1]);
  }
}

// The quick scores of the current search, by text.
let quick = new Float64Array(1024);
let bounds = new Float64Array(1024);

/** Fuse's score of prompt p (counting edits where needed), or NO_MATCH. */
function promptScore(index: FuzzyIndex, p: number, pattern: Pattern): number {
  const m = pattern.text.length;
  const row = index.rows[p];
  let score = 1;
  let matched = false;
  for (let k = 0; k < row.texts.length; k++) {
    let s = quick[index.first[p] + k];
    if (s === NO_MATCH) continue;
    if (s < 0) {
      const edits = fewestEdits(row.texts[k], pattern);
      if (edits > pattern.maxErrors) continue;
      s = Math.max(0.001, edits / m);
    }
    matched = true;
    score *= factor(row, k, s);
  }
  return matched ? score : NO_MATCH;
}

/** Fuse's 50 best prompts for the pattern, by score and then list order, as list indexes. */
function bestIndexes(index: FuzzyIndex, pattern: Pattern): number[] {
  const m = pattern.text.length;
  const count = index.rows.length;
  if (quick.length < index.first[count]) quick = new Float64Array(index.first[count]);
  if (bounds.length < count) bounds = new Float64Array(count);
  const logExact = Math.log(Number.EPSILON);
  const logHolds = Math.log(0.001);
  const logEdits = Array.from({ length: pattern.maxErrors + 1 }, (_, e) => Math.log(e / m));
  const best = new Best();

  // Prompts whose scores are known without counting edits go in at once; the others get the
  // log of the lowest score they could have (from the fewest edits they could need).
  const pending: number[] = [];
  for (let p = 0; p < count; p++) {
    let bound = 0;
    let possible = false;
    let counting = false;
    const row = index.rows[p];
    for (let k = 0; k < row.texts.length; k++) {
      const q = quickScore(row, k, pattern);
      quick[index.first[p] + k] = q;
      if (q === NO_MATCH) continue;
      possible = true;
      const weight = WEIGHTS[row.keys[k]] * row.norms[k];
      if (q >= 0) {
        bound += weight * (q === 0 ? logExact : logHolds);
      } else {
        counting = true;
        bound += weight * logEdits[-q - 1];
      }
    }
    if (!possible) continue;
    if (counting) {
      bounds[p] = bound;
      pending.push(p);
    } else {
      best.offer(promptScore(index, p, pattern), p);
    }
  }
  for (const p of pending) {
    // A little slack for rounding: a bound is a sum of logs, a score a product of powers.
    if (bounds[p] > best.worstLog + 1e-9) continue;
    const score = promptScore(index, p, pattern);
    if (score !== NO_MATCH) best.offer(score, p);
  }
  return [...best.prompts].sort((a, b) => a - b);
}

const wholeListFuses = new WeakMap<readonly PromptRow[], Fuse<PromptRow>>();

function wholeListFuse(prompts: readonly PromptRow[]): Fuse<PromptRow> {
  let fuse = wholeListFuses.get(prompts);
  if (!fuse) {
    fuse = new Fuse(prompts, FUZZY_OPTIONS);
    wholeListFuses.set(prompts, fuse);
  }
  return fuse;
}

/** Fuse's results for the trimmed query over the list: at most 50 prompts, best first. */
export function fuzzySearch(prompts: readonly PromptRow[], query: string): PromptRow[] {
  const trimmed = query.trim();
  if (trimmed === '') return [];
  const text = trimmed.toLowerCase();
  if (text.length > MAX_PATTERN) {
    return wholeListFuse(prompts)
      .search(trimmed, { limit: SEARCH_FUZZY_LIMIT })
      .map((r) => r.item);
  }
  const candidates = bestIndexes(fuzzyIndex(prompts), makePattern(text)).map((p) => prompts[p]);
  if (candidates.length === 0) return [];
  return new Fuse(candidates, FUZZY_OPTIONS)
    .search(trimmed, { limit: SEARCH_FUZZY_LIMIT })
    .map((r) => r.item);
}
