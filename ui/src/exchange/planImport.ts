import { newId, nowIso, type FolderRow, type PromptRow, type VersionRow } from '../db';
import { effectiveParents } from '../library/folderTree';
import type { ImportPlan, ImportSource, SourceFolder } from './exchangeTypes';
import { fileIdToLibraryId } from './fileIds';
import { fileTime } from './fileTimes';
import { normalizeTag } from './normalizeTag';

/** The library as the store holds it when an import is planned. */
export interface LibrarySnapshot {
  prompts: readonly PromptRow[];
  folders: readonly FolderRow[];
}

/**
 * A file's folders with each one after its effective parent, each once, `parentId` set to that
 * parent: loops and parents missing from the file become top level.
 */
export function orderFoldersParentsFirst(folders: readonly SourceFolder[]): SourceFolder[] {
  const parents = effectiveParents(
    folders.map((f) => ({ id: f.id, name: f.name, parent_id: f.parentId, created_at: '' })),
  );
  const byId = new Map<string, SourceFolder>();
  for (const f of folders) if (!byId.has(f.id)) byId.set(f.id, f);
  const placed = new Set<string>();
  const ordered: SourceFolder[] = [];
  for (const folder of folders) {
    const chain: string[] = [];
    for (let id: string | null = folder.id; id !== null && !placed.has(id); id = parents.get(id) ?? null) {
      chain.push(id);
    }
    for (const id of chain.reverse()) {
      placed.add(id);
      ordered.push({ ...byId.get(id)!, parentId: parents.get(id) ?? null });
    }
  }
  return ordered;
}

const folderKey = (parentId: string | null, name: string) => `${parentId ?? ''}\u0000${name.toLowerCase()}`;

function uniqueTags(tags: readonly string[]): string[] {
  const kept = new Set<string>();
  for (const tag of tags) {
    const normal = normalizeTag(tag);
    if (normal !== '') kept.add(normal);
  }
  return [...kept];
}

/**
 * New rows for the read files that don't clash with the library: prompts whose id is taken are
 * skipped, folders of the same name under the same parent are merged, ids from files become
 * UUID text, and times that aren't RFC 3339 date-times fall back to the planning time.
 */
export function planImport(
  library: LibrarySnapshot,
  sources: readonly ImportSource[],
  makeId: () => string = newId,
  now: string = nowIso(),
): ImportPlan {
  const plan: ImportPlan = { folders: [], prompts: [], versions: [], skipped: 0 };
  const knownFolders = new Map<string, string>();
  const know = (f: FolderRow) => {
    const key = folderKey(f.parent_id || null, f.name);
    if (!knownFolders.has(key)) knownFolders.set(key, f.id);
  };
  library.folders.forEach(know);
  const takenFolders = new Set(library.folders.map((f) => f.id));
  const takenPrompts = new Set(library.prompts.map((p) => p.id));

  for (const { source, folders, prompts } of sources) {
    const mapped = new Map<string, string>();
    for (const folder of orderFoldersParentsFirst(folders)) {
      const name = folder.name.trim() || 'Untitled folder';
      const parent = (folder.parentId !== null && mapped.get(folder.parentId)) || null;
      const known = knownFolders.get(folderKey(parent, name));
      if (known !== undefined) {
        mapped.set(folder.id, known);
        continue;
      }
      const wanted = fileIdToLibraryId(source, folder.id);
      const id = wanted !== null && !takenFolders.has(wanted) ? wanted : makeId();
      const row: FolderRow = {
        id,
        name,
        parent_id: parent,
        created_at: fileTime(folder.createdAt) ?? now,
      };
      plan.folders.push(row);
      know(row);
      takenFolders.add(id);
      mapped.set(folder.id, id);
    }

    for (const prompt of prompts) {
      const wanted = fileIdToLibraryId(source, prompt.id);
      if (wanted !== null && takenPrompts.has(wanted)) {
        plan.skipped++;
        continue;
      }
      const id = wanted ?? makeId();
      takenPrompts.add(id);
      const createdAt = fileTime(prompt.createdAt) ?? now;
      plan.prompts.push({
        id,
        title: prompt.title,
        description: prompt.description,
        content: prompt.content,
        folder_id: (prompt.folderId !== null && mapped.get(prompt.folderId)) || null,
        tags: uniqueTags(prompt.tags),
        is_favorite: prompt.isFavorite,
        use_count: prompt.useCount ?? 0,
        last_used_at: fileTime(prompt.lastUsedAt),
        created_at: createdAt,
        updated_at: fileTime(prompt.updatedAt) ?? createdAt,
      });
      for (const version of prompt.versions) {
        const row: VersionRow = {
          id: makeId(),
          prompt_id: id,
          content: version.content,
          created_at: fileTime(version.createdAt) ?? createdAt,
        };
        plan.versions.push(row);
      }
    }
  }
  return plan;
}
