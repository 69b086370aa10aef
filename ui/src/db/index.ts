export { Database } from './database';
export type { ExecuteResult, SqlRow, SqlValue } from './database';
export {
  FOREIGN_KEYS_OFF,
  LIBRARY_CONNECTION,
  createLibraryDbOpener,
  openLibraryDb,
} from './openLibraryDb';
export { decodePromptRow, PROMPT_COLUMNS } from './rows';
export type { FolderRow, LibraryCounts, PromptRow, VersionRow } from './rows';
export { newId, nowIso } from './stamps';
export {
  bumpPromptUse,
  deletePrompt,
  insertPrompt,
  insertPrompts,
  selectPrompts,
  stampChangeTime,
  updatePrompt,
  updatePromptFavorite,
} from './prompts';
export {
  deleteFolderRehoming,
  insertFolder,
  insertFolders,
  selectFolders,
  updateFolderName,
  updateFolderParent,
} from './folders';
export {
  insertVersion,
  insertVersions,
  keepNewestVersions,
  libraryCounts,
  MAX_VERSIONS,
  selectAllVersions,
  selectVersions,
} from './versions';
export { anySetting, deleteSetting, getSetting, setSetting, SettingsDb } from './settings';
