import type { ImportSource, SourceKind } from './exchangeTypes';
import { ImportReadError } from './exchangeTypes';
import { readImportFile } from './readImportFile';

/** One file as `import_pick_files` answers it. */
export interface PickedFile {
  name: string;
  content: string;
}

/** A line of the preview: what a file yielded, or why it couldn't be read. */
export type FileLine =
  | { name: string; source: SourceKind; prompts: number }
  | { name: string; error: string };

/** Reads every picked file in order; a file that fails gets its sentence and adds nothing. */
export function readPickedFiles(files: readonly PickedFile[]): { lines: FileLine[]; sources: ImportSource[] } {
  const lines: FileLine[] = [];
  const sources: ImportSource[] = [];
  for (const file of files) {
    try {
      const source = readImportFile(file.name, file.content);
      sources.push(source);
      lines.push({ name: file.name, source: source.source, prompts: source.prompts.length });
    } catch (error) {
      if (!(error instanceof ImportReadError)) throw error;
      lines.push({ name: file.name, error: error.message });
    }
  }
  return { lines, sources };
}
