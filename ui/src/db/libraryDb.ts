import {
  deleteFolderRehoming,
  insertFolder,
  selectFolders,
  updateFolderName,
  updateFolderParent,
} from './folders';
import {
  bumpPromptUse,
  deletePrompt,
  insertPrompt,
  selectPrompts,
  stampChangeTime,
  updatePrompt,
  updatePromptFavorite,
} from './prompts';
import { insertVersion, libraryCounts, selectAllVersions, selectVersions } from './versions';

/** The prompt library's statements, grouped for callers that take them as one object. */
export const LibraryDb = {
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
};
