// Loading a pasted or picked table into the dataset being edited.
import { invoke } from '../ipc';
import { askConfirm, errorText, notify } from '../toast';
import { parseCsv, tableFromRecords } from './csv';
import type { Row } from './rows';

/** The dataset as the new batch form edits it. */
export interface DatasetDraft {
  name: string;
  columns: string[];
  rows: Row[];
}

export const EMPTY_DATASET: Readonly<DatasetDraft> = Object.freeze({ name: '', columns: [], rows: [] });

export const NO_TABLE_ROWS = 'That table has no rows. The first line names the columns; each line after it is a row.';
export const IMPORT_FAILED = 'Could not import: ';

/** One file as `import_pick_files` answers it. */
export interface PickedFile {
  name: string;
  content: string;
}

const plural = (n: number) => (n === 1 ? '' : 's');

/**
 * Puts the table of `text` in place of the draft's columns and rows, after asking when the draft
 * has rows; a blank name takes the file's name. True when the table was taken.
 */
export async function applyTable(
  draft: DatasetDraft,
  text: string,
  fileName: string | undefined,
  apply: (next: DatasetDraft) => void,
): Promise<boolean> {
  const table = tableFromRecords(parseCsv(text));
  if (table.columns.length === 0 || table.rows.length === 0) {
    notify.error(NO_TABLE_ROWS);
    return false;
  }
  if (draft.rows.length > 0) {
    const replace = await askConfirm({
      title: `Replace the ${draft.rows.length} row${plural(draft.rows.length)} in this dataset?`,
      message: `The new table has ${table.rows.length} row${plural(table.rows.length)}.`,
      confirmLabel: 'Replace',
    });
    if (!replace) return false;
  }
  const name = draft.name.trim() === '' && fileName !== undefined ? fileName : draft.name;
  apply({ name, columns: table.columns, rows: table.rows });
  notify.success(`${table.rows.length} rows, columns: ${table.columns.join(', ')}`);
  return true;
}

/** "data.v2" of "data.v2.csv"; a name without an extension stays. */
export function withoutExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

/** Lets the user pick a table file and takes the first one picked. */
export async function importCsvFile(draft: DatasetDraft, apply: (next: DatasetDraft) => void): Promise<boolean> {
  let files: PickedFile[];
  try {
    files = await invoke<PickedFile[]>('import_pick_files', { kind: 'csv' });
  } catch (error) {
    notify.error(IMPORT_FAILED + errorText(error));
    return false;
  }
  if (!Array.isArray(files) || files.length === 0) return false;
  return applyTable(draft, files[0].content, withoutExtension(files[0].name), apply);
}
