import Fuse from 'fuse.js';
import { describe, expect, it } from 'vitest';
import { generateLibrary } from '../../../bench/lib/library-gen.mjs';
import { samplePrompt } from '../db/testRows';
import type { PromptRow } from '../db';
import { FUZZY_OPTIONS, fuzzySearch, SEARCH_FUZZY_LIMIT } from './fuzzy';

// The fuzzy search finds its candidates itself and must give exactly what Fuse gives over the
// whole list, for every kind of query.

const fuseIds = (prompts: readonly PromptRow[], query: string) =>
  new Fuse(prompts, FUZZY_OPTIONS).search(query.trim(), { limit: SEARCH_FUZZY_LIMIT }).map((r) => r.item.id);
const ids = (prompts: readonly PromptRow[]) => prompts.map((p) => p.id);

// A small seeded random source for the queries.
function random(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

const ALPHABET = 'abcdefghijklmnopqrstuvwxyz éü-';

// A piece of one of the prompts' texts with a few random edits and case changes.
function typedQuery(prompts: readonly PromptRow[], next: () => number): string {
  const p = prompts[Math.floor(next() * prompts.length)];
  const texts = [p.title, p.description, ...p.tags].filter((t) => t.trim() !== '');
  const source = texts[Math.floor(next() * texts.length)] ?? 'x';
  const length = 1 + Math.floor(next() * Math.min(source.length, 36));
  const start = Math.floor(next() * Math.max(1, source.length - length + 1));
  const chars = [...source.slice(start, start + length)];
  const edits = Math.floor(next() * 4);
  for (let e = 0; e < edits && chars.length > 0; e++) {
    const at = Math.floor(next() * chars.length);
    const c = ALPHABET[Math.floor(next() * ALPHABET.length)];
    const kind = Math.floor(next() * 4);
    if (kind === 0) chars[at] = c;
    else if (kind === 1) chars.splice(at, 1);
    else if (kind === 2) chars.splice(at, 0, c);
    else if (at + 1 < chars.length) [chars[at], chars[at + 1]] = [chars[at + 1], chars[at]];
  }
  const text = chars.join('').trim() || 'q';
  return next() < 0.3 ? text.toUpperCase() : next() < 0.2 ? `  ${text} ` : text;
}

// Texts that meet Fuse's special cases: a text equal to the query, case, blanks, non-ASCII, long
// texts, tags with spaces, duplicate scores.
const EDGES: PromptRow[] = [
  samplePrompt('e1', { title: 'invoice', description: 'Invoice', tags: ['invoice'] }),
  samplePrompt('e2', { title: 'Invoice summary', description: '   ', tags: [] }),
  samplePrompt('e3', { title: '', description: '', tags: ['', ' '] }),
  samplePrompt('e4', { title: 'Résumé für Über-Team', description: 'naïve café', tags: ['Déjà vu'] }),
  samplePrompt('e5', { title: 'x'.repeat(300) + ' invoise', description: 'inv oice', tags: ['in voice'] }),
  samplePrompt('e6', { title: 'Invoice summary', description: '', tags: [] }),
  samplePrompt('e7', { title: 'İstanbul ΣΑΣ', description: 'ǅungla', tags: ['ﬀ'] }),
];

describe('fuzzySearch gives what Fuse gives', () => {
  const { prompts } = generateLibrary({ seed: 5, prompts: 1200, folders: 0 });
  const library = [...EDGES, ...prompts];

  it.each([
    'invoice',
    'Invoice summary',
    'invoise',
    'inv',
    'i',
    'zz',
    'résumé',
    'RESUME',
    'istanbul',
    'σας',
    'deja vu',
    'in voice',
    'x'.repeat(40),
    'an invoice summary for the quarterly meeting with clients',
    '   summry   ',
  ])('%j', (query) => {
    expect(ids(fuzzySearch(library, query))).toEqual(fuseIds(library, query));
  });

  it('for 400 typed queries with typos, in a list with many close scores', () => {
    const next = random(11);
    for (let i = 0; i < 400; i++) {
      const query = typedQuery(library, next);
      expect(ids(fuzzySearch(library, query)), query).toEqual(fuseIds(library, query));
    }
    // Full Fuse over the whole list is the slow side: about 20 s here, more on a busy machine.
  }, 180_000);

  it('in a list small enough that every match is returned', () => {
    const small = library.slice(0, 60);
    const next = random(3);
    for (let i = 0; i < 200; i++) {
      const query = typedQuery(small, next);
      expect(ids(fuzzySearch(small, query)), query).toEqual(fuseIds(small, query));
    }
  });
});
