// Generated libraries for the exchange's property tests and fuzzing.
import fc from 'fast-check';
import type { FolderRow, PromptRow, VersionRow } from '../db';

export { FUZZ_RUNS, rounds, yieldToRunner } from '../test/propertyRuns';

export interface GeneratedLibrary {
  folders: FolderRow[];
  prompts: PromptRow[];
  versions: VersionRow[];
}

const stamp = fc
  .date({ min: new Date('2000-01-01T00:00:00Z'), max: new Date('2099-12-31T23:59:59Z'), noInvalidDate: true })
  .map((d) => d.toISOString());

// Text of any characters but CR, which every Markdown reader turns into a line end.
const anyText = fc.string({ unit: 'grapheme', maxLength: 40 }).map((s) => s.replaceAll('\r', ''));
const line = anyText.map((s) => s.replaceAll('\n', ' '));
const isBlank = (s: string) => s.trim() === '';

// A title the Markdown heading carries: one line, no white space at its ends, not empty.
const title = line.map((s) => s.trim()).filter((s) => s !== '');

// Content the Markdown form keeps: no blank first line, no line feed at its end, no marker line.
const markdownContent = fc
  .array(fc.oneof(line, fc.constantFrom('', '> quote', '# inner heading', '  indented', '-->', '<!--')), {
    maxLength: 5,
  })
  .map((lines) => lines.join('\n').replace(/\n+$/, ''))
  .filter((c) => {
    const lines = c.split('\n');
    return !isBlank(lines[0]) || c === '';
  })
  .filter((c) => !c.split('\n').some((l) => l.startsWith('<!-- vespra:prompt')));

const tag = fc.stringMatching(/^[a-z0-9][a-z0-9-]{0,11}$/);

export interface LibraryShape {
  /** Texts the Markdown form carries unchanged (see above); JSON takes any text. */
  markdown: boolean;
}

export function libraryArbitrary({ markdown }: LibraryShape): fc.Arbitrary<GeneratedLibrary> {
  const folderCount = fc.integer({ min: 0, max: 6 });
  return folderCount.chain((n) =>
    fc
      .record({
        folderIds: fc.uniqueArray(fc.uuid(), { minLength: n, maxLength: n }),
        folderNames: fc.array(title.map((t) => t.replaceAll(' / ', ' ')), { minLength: n, maxLength: n }),
        parents: fc.array(fc.nat(), { minLength: n, maxLength: n }),
        folderTimes: fc.array(stamp, { minLength: n, maxLength: n }),
        prompts: fc.uniqueArray(
          fc.record({
            id: fc.uuid(),
            title: markdown ? title : anyText,
            content: markdown ? markdownContent : fc.string({ unit: 'grapheme', maxLength: 80 }),
            description: markdown ? anyText : fc.string({ unit: 'grapheme', maxLength: 40 }),
            folder: fc.nat(),
            tags: fc.uniqueArray(tag, { maxLength: 3 }),
            is_favorite: fc.boolean(),
            use_count: fc.nat({ max: 1_000_000 }),
            last_used_at: fc.option(stamp, { nil: null }),
            created_at: stamp,
            updated_at: stamp,
            versions: fc.array(fc.record({ content: fc.string({ maxLength: 20 }), created_at: stamp }), {
              maxLength: 3,
            }),
          }),
          { maxLength: 8, selector: (p) => p.id },
        ),
      })
      .map(({ folderIds, folderNames, parents, folderTimes, prompts }) => {
        // Each folder under an earlier one or at the top; the position keeps sibling names apart.
        const folders: FolderRow[] = folderIds.map((id, i) => ({
          id,
          name: `${folderNames[i]} ${i}`,
          parent_id: i > 0 && parents[i] % (i + 1) < i ? folderIds[parents[i] % (i + 1)] : null,
          created_at: folderTimes[i],
        }));
        const rows: PromptRow[] = prompts.map((p) => ({
          id: p.id,
          title: p.title,
          content: p.content,
          folder_id: n > 0 && p.folder % (n + 1) < n ? folderIds[p.folder % (n + 1)] : null,
          tags: p.tags,
          description: p.description,
          is_favorite: p.is_favorite,
          use_count: p.use_count,
          last_used_at: p.last_used_at,
          created_at: p.created_at,
          updated_at: p.updated_at,
        }));
        let v = 0;
        const versions: VersionRow[] = prompts
          .flatMap((p) => p.versions.map((x) => ({ id: `v${++v}`, prompt_id: p.id, ...x })))
          .sort((a, b) => (a.created_at < b.created_at ? -1 : a.created_at > b.created_at ? 1 : 0));
        return { folders, prompts: rows, versions };
      }),
  );
}
