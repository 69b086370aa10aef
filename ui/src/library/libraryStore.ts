import { create } from 'zustand';
import { batches } from '../util/batches';
import { onceUntilFailure } from '../util/onceUntilFailure';
import {
  bumpPromptUse,
  deleteFolderRehoming,
  deletePrompt,
  getSetting,
  insertFolder,
  insertFolders,
  insertPrompt,
  insertPrompts,
  insertVersion,
  insertVersions,
  keepNewestVersions,
  libraryCounts,
  MAX_VERSIONS,
  newId,
  nowIso,
  selectFolders,
  selectPrompts,
  selectVersions,
  setSetting,
  updateFolderName,
  updateFolderParent,
  updatePrompt,
  updatePromptFavorite,
  type FolderRow,
  type PromptRow,
  type VersionRow,
} from '../db';
import type { ImportPlan } from '../exchange/exchangeTypes';
import { useRunHistoryStore } from '../history/runHistoryStore';
import { canMoveFolder, effectiveParents } from './folderTree';
import {
  ONBOARDING_DONE,
  ONBOARDING_FOLDER,
  ONBOARDING_KEY,
  onboardingPrompts,
  shouldSeed,
  stampOnboardingRows,
} from './onboarding';

// Every change of the library goes through here: the database first, then the state. Changed
// lists are always new arrays, because the sync scheduler spots local edits by identity.

export type ViewFilter =
  | { kind: 'all' }
  | { kind: 'favorites' }
  | { kind: 'recent' }
  | { kind: 'unfiled' }
  | { kind: 'folder'; id: string }
  | { kind: 'tag'; tag: string };

export type SortKey = 'updated' | 'used' | 'title';

export type ImportProgress = (written: number, total: number) => void;

/** What a shared prompt brings when it is forked into the library. */
export interface SharedPromptInput {
  title: string;
  content: string;
  tags: readonly string[];
  description: string;
}

export interface NewPromptInput {
  title?: string;
  content?: string;
  /** When present (null included), wins over the folder of the current view. */
  folder_id?: string | null;
}

export type PromptChanges = Partial<
  Pick<PromptRow, 'title' | 'content' | 'folder_id' | 'description' | 'tags' | 'is_favorite'>
>;

export interface LibraryStore {
  prompts: PromptRow[];
  folders: FolderRow[];
  selectedId: string | null;
  searchQuery: string;
  view: ViewFilter;
  sort: SortKey;

  load(): Promise<void>;
  reload(): Promise<void>;
  fork(shared: SharedPromptInput): Promise<PromptRow>;
  create(initial?: NewPromptInput): Promise<PromptRow>;
  save(id: string, changes: PromptChanges): Promise<void>;
  remove(id: string): Promise<void>;
  toggleFavorite(id: string): Promise<void>;
  markUsed(id: string): Promise<void>;
  select(id: string | null): void;
  setSearch(query: string): void;
  setView(view: ViewFilter): void;
  setSort(sort: SortKey): void;
  getVersions(id: string): Promise<VersionRow[]>;
  createFolder(name: string, parentId: string | null): Promise<FolderRow>;
  renameFolder(id: string, name: string): Promise<void>;
  moveFolder(id: string, parentId: string | null): Promise<boolean>;
  deleteFolder(id: string): Promise<void>;
  /** `onProgress` hears the rows written so far and the rows planned, after every row. */
  applyImport(plan: ImportPlan, onProgress?: ImportProgress): Promise<void>;
}

/** The performance mark set when a load has put the rows into the store. */
export const LOADED_MARK = 'library-loaded';

export const FIRST_EXAMPLE_ID = '9a7c3e10-5b2d-4f6e-8a31-000000000101';

// An import's statements: a few hundred rows each, well within SQLite's 32,766 values and a
// reasonable message on the command channel.
const IMPORT_BATCH_ROWS = 200;
const IMPORT_BATCH_CHARS = 1_000_000;

async function seedStep(): Promise<boolean> {
  const [setting, counts] = await Promise.all([getSetting(ONBOARDING_KEY), libraryCounts()]);
  const seed = shouldSeed(setting, counts);
  if (seed) {
    await insertFolder(ONBOARDING_FOLDER);
    for (const prompt of onboardingPrompts()) await insertPrompt(prompt);
    await stampOnboardingRows();
  }
  if (setting !== ONBOARDING_DONE) await setSetting(ONBOARDING_KEY, ONBOARDING_DONE);
  return seed;
}

/** Makes a seeding step that runs at most once per page load unless it fails. */
export function createSeedOnce(step: () => Promise<boolean> = seedStep): () => Promise<boolean> {
  return onceUntilFailure(step);
}

/** True when the onboarding examples were added since the page was loaded. */
export const seedOnce: () => Promise<boolean> = createSeedOnce();

type LibraryRows = { prompts: PromptRow[]; folders: FolderRow[] };

async function readLibrary(): Promise<LibraryRows> {
  const [prompts, folders] = await Promise.all([selectPrompts(), selectFolders()]);
  return { prompts, folders };
}

let earlyRead: Promise<LibraryRows> | null = null;

/**
 * Starts reading the library's rows before the store's first load is due (start-up does the
 * model settings first); that load takes them unless it has just added the examples. A read that
 * failed is done again by the load.
 */
export function readLibraryEarly(): void {
  if (earlyRead) return;
  earlyRead = readLibrary();
  earlyRead.catch(() => {});
}

function takeEarlyRead(): Promise<LibraryRows> | null {
  const read = earlyRead;
  earlyRead = null;
  return read;
}

function replacePrompt(
  prompts: readonly PromptRow[],
  id: string,
  change: (p: PromptRow) => PromptRow,
): PromptRow[] {
  return prompts.map((p) => (p.id === id ? change(p) : p));
}

const EDITABLE = ['title', 'content', 'folder_id', 'description', 'tags', 'is_favorite'] as const;

// Only the editable fields, and only those given: a stray id or an undefined title must never
// reach the row.
function editableFields(changes: PromptChanges): PromptChanges {
  const fields: Record<string, unknown> = {};
  for (const key of EDITABLE) {
    if (changes[key] !== undefined) fields[key] = changes[key];
  }
  if (fields.tags) fields.tags = [...(fields.tags as string[])];
  return fields as PromptChanges;
}

export const useLibraryStore = create<LibraryStore>()((set, get) => ({
  prompts: [],
  folders: [],
  selectedId: null,
  searchQuery: '',
  view: { kind: 'all' },
  sort: 'updated',

  async load() {
    const early = takeEarlyRead();
    const seeded = await seedOnce();
    const { prompts, folders } =
      early && !seeded ? await early.catch(() => readLibrary()) : await readLibrary();
    // The example may be gone again by a later load of the same page; never select a ghost.
    const showExample = seeded && prompts.some((p) => p.id === FIRST_EXAMPLE_ID);
    set((s) => ({
      prompts,
      folders,
      selectedId: showExample && s.selectedId === null ? FIRST_EXAMPLE_ID : s.selectedId,
    }));
    // For the start-up benchmark: when the page's library first held the rows.
    performance.mark(LOADED_MARK);
  },

  async reload() {
    const { prompts, folders } = await readLibrary();
    set((s) => {
      const selectedId =
        s.selectedId !== null && prompts.some((p) => p.id === s.selectedId) ? s.selectedId : null;
      const current = s.view;
      const view: ViewFilter =
        current.kind === 'folder' && !folders.some((f) => f.id === current.id)
          ? { kind: 'all' }
          : current;
      return { prompts, folders, selectedId, view };
    });
  },

  async fork(shared) {
    const now = nowIso();
    const row: PromptRow = {
      id: newId(),
      title: shared.title.trim() || 'Shared prompt',
      content: shared.content,
      folder_id: null,
      tags: [...shared.tags],
      description: shared.description,
      is_favorite: false,
      use_count: 0,
      last_used_at: null,
      created_at: now,
      updated_at: now,
    };
    await insertPrompt(row);
    set((s) => ({
      prompts: [row, ...s.prompts],
      selectedId: row.id,
      view: { kind: 'all' },
      searchQuery: '',
    }));
    return row;
  },

  async create(initial = {}) {
    const { view } = get();
    const now = nowIso();
    let folderId: string | null = null;
    if (initial.folder_id !== undefined) folderId = initial.folder_id;
    else if (view.kind === 'folder') folderId = view.id;
    const row: PromptRow = {
      id: newId(),
      title: initial.title ?? 'New Prompt',
      content: initial.content ?? '',
      folder_id: folderId,
      tags: view.kind === 'tag' ? [view.tag] : [],
      description: '',
      is_favorite: view.kind === 'favorites',
      use_count: 0,
      last_used_at: null,
      created_at: now,
      updated_at: now,
    };
    await insertPrompt(row);
    set((s) => ({ prompts: [row, ...s.prompts], selectedId: row.id }));
    return row;
  },

  async save(id, changes) {
    const stored = get().prompts.find((p) => p.id === id);
    if (!stored) return;
    const fields = editableFields(changes);
    const contentChanged = fields.content !== undefined && fields.content !== stored.content;
    const updatedAt = nowIso();
    const next: PromptRow = { ...stored, ...fields, updated_at: updatedAt };
    // The replaced text is kept before the row changes, so no failure can lose it.
    if (contentChanged) {
      await insertVersion({
        id: newId(),
        prompt_id: id,
        content: stored.content,
        created_at: nowIso(),
      });
    }
    await updatePrompt(next);
    set((s) => ({
      prompts: replacePrompt(s.prompts, id, (p) => ({ ...p, ...fields, updated_at: updatedAt })),
    }));
  },

  async remove(id) {
    await deletePrompt(id);
    // The database dropped the prompt's runs with it; the history's list follows.
    useRunHistoryStore.getState().forgetPrompt(id);
    set((s) => ({
      prompts: s.prompts.filter((p) => p.id !== id),
      selectedId: s.selectedId === id ? null : s.selectedId,
    }));
  },

  async toggleFavorite(id) {
    const stored = get().prompts.find((p) => p.id === id);
    if (!stored) return;
    const starred = !stored.is_favorite;
    await updatePromptFavorite(id, starred);
    set((s) => ({
      prompts: replacePrompt(s.prompts, id, (p) => ({ ...p, is_favorite: starred })),
    }));
  },

  async markUsed(id) {
    if (!get().prompts.some((p) => p.id === id)) return;
    const stamp = nowIso();
    await bumpPromptUse(id, stamp);
    set((s) => ({
      prompts: replacePrompt(s.prompts, id, (p) => ({
        ...p,
        use_count: p.use_count + 1,
        last_used_at: stamp,
      })),
    }));
  },

  select(id) {
    set({ selectedId: id });
  },
  setSearch(query) {
    set({ searchQuery: query });
  },
  setView(view) {
    set({ view });
  },
  setSort(sort) {
    set({ sort });
  },

  getVersions(id) {
    return selectVersions(id);
  },

  async createFolder(name, parentId) {
    const trimmed = name.trim();
    if (trimmed === '') throw new Error('A folder needs a name.');
    const row: FolderRow = {
      id: newId(),
      name: trimmed,
      parent_id: parentId,
      created_at: nowIso(),
    };
    await insertFolder(row);
    set((s) => ({ folders: [...s.folders, row] }));
    return row;
  },

  async renameFolder(id, name) {
    const trimmed = name.trim();
    if (trimmed === '') return;
    await updateFolderName(id, trimmed);
    set((s) => ({ folders: s.folders.map((f) => (f.id === id ? { ...f, name: trimmed } : f)) }));
  },

  async moveFolder(id, parentId) {
    if (!canMoveFolder(get().folders, id, parentId)) return false;
    await updateFolderParent(id, parentId);
    set((s) => ({
      folders: s.folders.map((f) => (f.id === id ? { ...f, parent_id: parentId } : f)),
    }));
    return true;
  },

  async deleteFolder(id) {
    const { folders } = get();
    if (!folders.some((f) => f.id === id)) return;
    const home = effectiveParents(folders).get(id) ?? null;
    await deleteFolderRehoming(id, home);
    set((s) => ({
      folders: s.folders
        .filter((f) => f.id !== id)
        .map((f) => (f.parent_id === id ? { ...f, parent_id: home } : f)),
      prompts: s.prompts.map((p) => (p.folder_id === id ? { ...p, folder_id: home } : p)),
      view:
        s.view.kind === 'folder' && s.view.id === id
          ? home === null
            ? { kind: 'all' }
            : { kind: 'folder', id: home }
          : s.view,
    }));
  },

  async applyImport(plan, onProgress) {
    const total = plan.folders.length + plan.prompts.length + plan.versions.length;
    let written = 0;
    // Many rows per statement: one round trip per row would take minutes for a large library.
    async function write<T>(rows: readonly T[], size: (row: T) => number, insert: (batch: T[]) => Promise<void>) {
      for (const batch of batches(rows, size, IMPORT_BATCH_ROWS, IMPORT_BATCH_CHARS)) {
        await insert(batch);
        written += batch.length;
        onProgress?.(written, total);
      }
    }
    await write(plan.folders, (f) => f.name.length, insertFolders);
    await write(plan.prompts, (p) => p.title.length + p.description.length + p.content.length, insertPrompts);
    await write(plan.versions, (v) => v.content.length, insertVersions);
    // The same end as one insertVersion per version: at most the newest 30 of each prompt.
    const perPrompt = new Map<string, number>();
    for (const v of plan.versions) perPrompt.set(v.prompt_id, (perPrompt.get(v.prompt_id) ?? 0) + 1);
    for (const [promptId, count] of perPrompt) if (count > MAX_VERSIONS) await keepNewestVersions(promptId);
    await get().load();
  },
}));
