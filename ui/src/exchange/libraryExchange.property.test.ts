import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { folderPath } from '../library/folderTree';
import { libraryArbitrary, rounds, yieldToRunner } from './exchangeArbitraries';
import { buildLibraryExport, libraryToMarkdown } from './exportFormats';
import { planImport } from './planImport';
import { readImportFile } from './readImportFile';

const EMPTY = { prompts: [], folders: [] };
const byId = <T extends { id: string }>(rows: readonly T[]) => [...rows].sort((a, b) => (a.id < b.id ? -1 : 1));

describe('a library exported and imported onto an empty one', () => {
  it.each(rounds(150))('comes back row for row through JSON (%i libraries)', async (numRuns) => {
    fc.assert(
      fc.property(libraryArbitrary({ markdown: false }), (library) => {
        const text = JSON.stringify(buildLibraryExport(library.prompts, library.folders, library.versions), null, 2);
        const plan = planImport(EMPTY, [readImportFile('library.json', text)]);
        expect(plan.skipped).toBe(0);
        expect(byId(plan.folders)).toEqual(byId(library.folders));
        expect(plan.prompts).toEqual(library.prompts);
        const versions = (rows: typeof library.versions) =>
          rows.map((v) => [v.prompt_id, v.content, v.created_at]).sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
        // Per prompt the order is the file's: oldest first, as the library holds them.
        expect(versions(plan.versions)).toEqual(versions(library.versions));
      }),
      { numRuns },
    );
    await yieldToRunner();
  });

  it.each(rounds(150))('keeps titles, descriptions, contents, tags, stars and folder paths through Markdown (%i libraries)', async (numRuns) => {
    fc.assert(
      fc.property(libraryArbitrary({ markdown: true }), (library) => {
        fc.pre(library.prompts.length > 0);
        const text = libraryToMarkdown(library.prompts, library.folders);
        const plan = planImport(EMPTY, [readImportFile('library.md', text)]);
        const seen = (prompts: typeof library.prompts, folders: typeof library.folders) =>
          prompts.map((p) => [
            p.title,
            p.description,
            p.content,
            p.tags,
            p.is_favorite,
            p.folder_id === null ? '' : folderPath(folders, p.folder_id),
          ]);
        expect(seen(plan.prompts, plan.folders)).toEqual(seen(library.prompts, library.folders));
      }),
      { numRuns },
    );
    await yieldToRunner();
  });
});
