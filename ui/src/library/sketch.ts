// A text's sketch: its ASCII characters exactly, and the runs of two and of three characters it
// holds, hashed into a few bits. A text whose sketch lacks a character, pair or triple of a word
// can't hold the word, which is far cheaper to learn than searching the text.

export interface SketchShape {
  /** 32-bit words for pairs and for triples (0: none); the characters take 4 more. */
  pairs: number;
  triples: number;
  /** All words of one sketch. */
  size: number;
}

const CHAR_WORDS = 4;

const shape = (pairs: number, triples: number): SketchShape => ({
  pairs,
  triples,
  size: pairs + triples + CHAR_WORDS,
});

/** For titles, descriptions and tags. */
export const SHORT_SKETCH = shape(16, 0);
/** For a prompt's title, description and tags together. */
export const MEDIUM_SKETCH = shape(16, 32);
/** For prompt texts of a few thousand characters. */
export const LONG_SKETCH = shape(32, 224);

const mix = (a: number, b: number) => Math.imul(a ^ 0x2c1b3c6d, 0x9e3779b1) ^ b;

// Where a character, pair or triple goes: a word offset within the sketch and a bit.
function charSlot(c: number, s: SketchShape): number {
  return (s.pairs + s.triples) * 32 + c;
}
function pairSlot(a: number, b: number, s: SketchShape): number {
  return mix(a, b) & (s.pairs * 32 - 1);
}
function tripleSlot(a: number, b: number, c: number, s: SketchShape): number {
  // Within 31 bits the remainder stays an integer operation; above them the engine divides doubles.
  return s.pairs * 32 + ((mix(mix(a, b), c) & 0x7fffffff) % (s.triples * 32));
}

/** Writes the sketch of `text` into `sketches` at `at` (`s.size` words, all 0 before). */
export function sketch(text: string, sketches: Int32Array, at: number, s: SketchShape): void {
  const set = (slot: number) => {
    sketches[at + (slot >>> 5)] |= 1 << (slot & 31);
  };
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 128) set(charSlot(c, s));
    if (i >= 1) set(pairSlot(text.charCodeAt(i - 1), c, s));
    if (i >= 2 && s.triples > 0) set(tripleSlot(text.charCodeAt(i - 2), text.charCodeAt(i - 1), c, s));
  }
}

function slotsToProbe(slots: number[]): Int32Array {
  const probed = new Int32Array(2 * slots.length);
  slots.forEach((slot, i) => {
    probed[2 * i] = slot >>> 5;
    probed[2 * i + 1] = 1 << (slot & 31);
  });
  return probed;
}

// Probes: what to look up in sketches of one shape, as word offsets and bits, alternating.

/** One entry per ASCII character of `part`. */
export function charProbe(part: string, s: SketchShape): Int32Array {
  const slots: number[] = [];
  for (let i = 0; i < part.length; i++) {
    const c = part.charCodeAt(i);
    if (c < 128) slots.push(charSlot(c, s));
  }
  return slotsToProbe(slots);
}

/** One entry per pair of adjacent characters of `part`. */
export function pairProbe(part: string, s: SketchShape): Int32Array {
  const slots: number[] = [];
  for (let i = 1; i < part.length; i++) slots.push(pairSlot(part.charCodeAt(i - 1), part.charCodeAt(i), s));
  return slotsToProbe(slots);
}

/** Everything a text holding `part` must have in its sketch. */
export function probe(part: string, s: SketchShape): Int32Array {
  const triples: number[] = [];
  if (s.triples > 0) {
    for (let i = 2; i < part.length; i++) {
      triples.push(tripleSlot(part.charCodeAt(i - 2), part.charCodeAt(i - 1), part.charCodeAt(i), s));
    }
  }
  const parts = [charProbe(part, s), pairProbe(part, s), slotsToProbe(triples)];
  const all = new Int32Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    all.set(p, at);
    at += p.length;
  }
  return all;
}

/** False when the sketch at `at` certainly lacks the part probed. */
export function mayHold(probed: Int32Array, sketches: Int32Array, at: number): boolean {
  for (let i = 0; i < probed.length; i += 2) {
    if ((sketches[at + probed[i]] & probed[i + 1]) === 0) return false;
  }
  return true;
}

/** How many entries of the probe the sketch at `at` certainly lacks. */
export function lacking(probed: Int32Array, sketches: Int32Array, at: number): number {
  let count = 0;
  for (let i = 0; i < probed.length; i += 2) {
    if ((sketches[at + probed[i]] & probed[i + 1]) === 0) count++;
  }
  return count;
}
