import { confirmDiscard } from '../app/unsavedChanges';
import { ROUTES } from '../app/routes';
import { dispatchSoon, FOCUS_SEARCH_EVENT, NEW_FOLDER_EVENT } from '../library/libraryEvents';
import { useLibraryStore, type ViewFilter } from '../library/libraryStore';
import { usePaletteStore } from './paletteStore';

export interface PaletteCommand {
  id: string;
  label: string;
  /** The shortcut shown beside the label. */
  keys?: string;
  run(): unknown;
}

type Go = (path: string) => Promise<boolean>;

/** The library page, then a new prompt there unless the user keeps unsaved edits; failures reject. */
export async function newPrompt(go: Go): Promise<void> {
  if (!(await go(ROUTES.library))) return;
  if (await confirmDiscard()) await useLibraryStore.getState().create();
}

/** The library page, then its new-folder box. */
export async function newFolder(go: Go): Promise<void> {
  if (await go(ROUTES.library)) dispatchSoon(NEW_FOLDER_EVENT);
}

// Effects that need the library view: go there first, then act once it has mounted.
function inLibrary(go: Go, then: () => void): () => Promise<void> {
  return async () => {
    if (await go(ROUTES.library)) setTimeout(then, 0);
  };
}

export interface CommandContext {
  go: Go;
  /** Runs a sync pass; null while sync is unavailable, and the command is then not listed. */
  syncNow: (() => Promise<unknown>) | null;
}

/** The palette's commands, in the order it lists them. */
export function paletteCommands({ go, syncNow }: CommandContext): PaletteCommand[] {
  const showView = (view: ViewFilter) => inLibrary(go, () => useLibraryStore.getState().setView(view));
  const commands: PaletteCommand[] = [
    { id: 'new', label: 'New prompt', keys: 'Ctrl+N', run: () => newPrompt(go) },
    { id: 'new-folder', label: 'New folder', keys: 'Ctrl+Shift+N', run: () => newFolder(go) },
    { id: 'all', label: 'Show all prompts', run: showView({ kind: 'all' }) },
    { id: 'favorites', label: 'Show favorites', run: showView({ kind: 'favorites' }) },
    { id: 'recent', label: 'Show recently used', run: showView({ kind: 'recent' }) },
    {
      id: 'search',
      label: 'Search the library',
      keys: '/',
      run: async () => {
        if (await go(ROUTES.library)) dispatchSoon(FOCUS_SEARCH_EVENT);
      },
    },
    { id: 'runner', label: 'Open the Runner', keys: 'Ctrl+2', run: () => go(ROUTES.runner) },
    {
      id: 'evaluate',
      label: 'Evaluate: batch runs, ratings, version compare',
      keys: 'Ctrl+3',
      run: () => go(ROUTES.evaluate),
    },
    { id: 'history', label: 'Open run history', keys: 'Ctrl+4', run: () => go(ROUTES.history) },
    { id: 'import', label: 'Import or export prompts', run: () => go(ROUTES.import) },
    {
      id: 'settings',
      label: 'Open settings (API keys, models)',
      keys: 'Ctrl+5',
      run: () => go(ROUTES.settings),
    },
    {
      id: 'shortcuts',
      label: 'Keyboard shortcuts',
      keys: '?',
      run: () => usePaletteStore.getState().setCheatSheet(true),
    },
  ];
  if (syncNow) commands.push({ id: 'sync', label: 'Sync now', run: syncNow });
  return commands;
}
