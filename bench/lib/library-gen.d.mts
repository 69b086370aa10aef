// Types of library-gen.mjs for the page's tests, which use it for their fixtures: the rows have
// the page's own shapes.
import type { FolderRow, PromptRow } from '../../ui/src/db/rows';

export function generateLibrary(options?: {
  seed?: number;
  prompts?: number;
  folders?: number;
  levels?: number;
}): { folders: FolderRow[]; prompts: PromptRow[] };

export const libraryGenSource: string;
