import {
  bumpPromptUse,
  deleteFolderRehoming,
  deletePrompt,
  insertFolder,
  insertPrompt,
  insertVersion,
  libraryCounts,
  selectAllVersions,
  selectFolders,
  selectPrompts,
  selectVersions,
  stampChangeTime,
  updateFolderName,
  updateFolderParent,
  updatePrompt,
  updatePromptFavorite,
} from '../db';
import { collapseDiff, diffStats, lineDiff } from '../diff/lineDiff';
import { batchCsvRows } from '../evaluate/batchExport';
import { parseCsv, tableFromRecords, toCsv } from '../evaluate/csv';
import { EvalDb } from '../evaluate/evalDb';
import { useEvalStore } from '../evaluate/evalStore';
import { buildLibraryExport, libraryToMarkdown } from '../exchange/exportFormats';
import { planImport } from '../exchange/planImport';
import { readImportFile } from '../exchange/readImportFile';
import { listPrompts } from '../library/filters';
import { useLibraryStore } from '../library/libraryStore';
import { paletteItems } from '../palette/paletteList';
import { useShareStore } from '../share/shareStore';
import { useUpdateStore } from '../updates/updateStore';
import { registerDirtyCheck } from './unsavedChanges';

/**
 * A handle on the page's own modules for the web inspector and for end-to-end tests, which can
 * only run scripts in the page and can't reach module scope. It adds no power: only the page's
 * own bundle runs here (the security policy refuses any other script), and every statement still
 * goes through the command channel. Tests use it to stand in for the prompt editor's dirty check,
 * to call the library's statements from the real web view, to ask for an update check where
 * the page offers no button for one, to time the line diff and the CSV codec where they run, to
 * fill and read the Evaluate tables, and to set the share store back to nothing loaded between
 * timings.
 */
// The library's statements, for scripts that fill or read the library from the real web view.
const LibraryDb = Object.freeze({
  selectPrompts,
  insertPrompt,
  updatePrompt,
  updatePromptFavorite,
  bumpPromptUse,
  stampChangeTime,
  deletePrompt,
  selectFolders,
  insertFolder,
  updateFolderName,
  updateFolderParent,
  deleteFolderRehoming,
  libraryCounts,
  insertVersion,
  selectAllVersions,
  selectVersions,
});

// The library's file formats, for timing them in the real web view.
const Exchange = Object.freeze({ buildLibraryExport, libraryToMarkdown, readImportFile, planImport });

// The pure functions behind the prompt list and the palette's list.
const Lists = Object.freeze({ listPrompts, paletteItems });

const LineDiff = Object.freeze({ lineDiff, collapseDiff, diffStats });

const EvalCsv = Object.freeze({ parseCsv, tableFromRecords, toCsv, batchCsvRows });

export interface VespraGlobal {
  registerDirtyCheck: typeof registerDirtyCheck;
  libraryStore: typeof useLibraryStore;
  libraryDb: typeof LibraryDb;
  exchange: typeof Exchange;
  updateStore: typeof useUpdateStore;
  shareStore: typeof useShareStore;
  lists: typeof Lists;
  diff: typeof LineDiff;
  evalStore: typeof useEvalStore;
  evalDb: typeof EvalDb;
  evalCsv: typeof EvalCsv;
}

declare global {
  // eslint-disable-next-line no-var
  var __vespra: VespraGlobal | undefined;
}

export function installDevtoolsGlobal(): void {
  globalThis.__vespra = Object.freeze({
    registerDirtyCheck,
    libraryStore: useLibraryStore,
    libraryDb: LibraryDb,
    exchange: Exchange,
    updateStore: useUpdateStore,
    shareStore: useShareStore,
    lists: Lists,
    diff: LineDiff,
    evalStore: useEvalStore,
    evalDb: EvalDb,
    evalCsv: EvalCsv,
  });
}
