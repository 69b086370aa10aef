import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { libraryArbitrary, rounds, yieldToRunner } from './exchangeArbitraries';
import { ImportReadError } from './exchangeTypes';
import { buildLibraryExport, libraryToMarkdown } from './exportFormats';
import { planImport } from './planImport';
import { readImportFile } from './readImportFile';

// Whatever a file holds, a reader answers what it found or one of its own sentences, and the
// planner takes what it found. A hang shows as the test's time limit.

const NAME = 'f.json';
const SENTENCES = [
  /^f\.(json|md|txt) isn't valid JSON\.$/,
  /^f\.json is from a newer Vespra \(export version [^]*\)\. Update Vespra first\.$/,
  /^f\.json is from a newer Stashel \(export version [^]*\)\.$/,
  /^f\.json isn't an Vespra or Stashel export\.$/,
  /^f\.(md|txt) has no prompt in it\.$/,
  /^f\.(md|txt) has a prompt marker whose folder isn't text\.$/,
];

function readsCleanly(name: string, text: string): void {
  let source;
  try {
    source = readImportFile(name, text);
  } catch (e) {
    expect(e).toBeInstanceOf(ImportReadError);
    const message = (e as Error).message;
    expect(SENTENCES.some((s) => s.test(message)), message).toBe(true);
    return;
  }
  planImport({ prompts: [], folders: [] }, [source]);
}

// A valid file with a few of its characters replaced, removed or repeated.
function mutated(text: fc.Arbitrary<string>): fc.Arbitrary<string> {
  const edit = fc.record({
    at: fc.double({ min: 0, max: 1, noNaN: true }),
    kind: fc.constantFrom('replace', 'remove', 'repeat'),
    length: fc.integer({ min: 1, max: 8 }),
    with: fc.string({ maxLength: 4 }),
  });
  return fc.tuple(text, fc.array(edit, { minLength: 1, maxLength: 4 })).map(([base, edits]) => {
    let s = base;
    for (const e of edits) {
      const i = Math.floor(e.at * s.length);
      const piece = s.slice(i, i + e.length);
      s = s.slice(0, i) + (e.kind === 'replace' ? e.with : e.kind === 'repeat' ? piece + piece : '') + s.slice(i + e.length);
    }
    return s;
  });
}

const exportText = libraryArbitrary({ markdown: false }).map((l) =>
  JSON.stringify(buildLibraryExport(l.prompts, l.folders, l.versions), null, 2),
);
const markdownText = libraryArbitrary({ markdown: true }).map((l) => libraryToMarkdown(l.prompts, l.folders));
// JSON of the right format with any value in any field the readers look at.
const anyFields = fc
  .record({
    format: fc.constantFrom('vespra-export', 'stashel-export'),
    version: fc.oneof(fc.constant(1), fc.jsonValue({ maxDepth: 2 })),
    folders: fc.jsonValue({ maxDepth: 3 }),
    prompts: fc.jsonValue({ maxDepth: 4 }),
    snippets: fc.jsonValue({ maxDepth: 4 }),
    tags: fc.jsonValue({ maxDepth: 3 }),
  })
  .map((v) => JSON.stringify(v));
const markerLines = fc
  .tuple(
    fc.array(
    fc.oneof(
      fc.jsonValue({ maxDepth: 3 }).map((v) => `<!-- vespra:prompt ${JSON.stringify({ folder: v, tags: v, description: v })} -->`),
      fc.constantFrom('<!-- vespra:prompt -->', '# Title', '> quote', '', '<!-- vespra:prompt {} -->  '),
      fc.string({ maxLength: 20 }),
    ),
      { maxLength: 8 },
    ),
    fc.constantFrom('\n', '\r\n', '\r'),
  )
  .map(([lines, end]) => lines.join(end));

describe('the readers, fuzzed', () => {
  const anyName = fc.constantFrom('f.json', 'f.md', 'f.txt');
  const cases = [
    ['random text of any name', fc.tuple(anyName, fc.string({ unit: 'binary', maxLength: 200 })), 300],
    ['JSON with any values in the fields they read', fc.tuple(fc.constant(NAME), anyFields), 300],
    ['broken exports', fc.tuple(fc.constant(NAME), mutated(exportText)), 200],
    ['broken Markdown exports', fc.tuple(fc.constant('f.md'), mutated(markdownText)), 200],
    ['Markdown made of marker-like lines', fc.tuple(fc.constant('f.md'), markerLines), 200],
  ] as const;
  it.each(cases.flatMap(([what, files, short]) => rounds(short).map((numRuns) => [what, files, numRuns] as const)))(
    'take %s (%#)',
    async (_, files, numRuns) => {
      fc.assert(fc.property(files, ([name, text]) => readsCleanly(name, text)), { numRuns });
      await yieldToRunner();
    },
  );
});
