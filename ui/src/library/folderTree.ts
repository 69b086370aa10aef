import type { FolderRow } from '../db';

// Rows come from sync and imports too, so a parent may be missing or parents may form a loop.
// Every function here reads such rows safely and never changes them.

export interface FolderNode {
  folder: FolderRow;
  depth: number;
  children: FolderNode[];
}

export const PATH_SEPARATOR = ' / ';

function byId(folders: readonly FolderRow[]): Map<string, FolderRow> {
  const map = new Map<string, FolderRow>();
  for (const f of folders) if (!map.has(f.id)) map.set(f.id, f);
  return map;
}

/**
 * Each folder's effective parent: its stored parent when the whole way up ends at the top,
 * otherwise null (the way meets a missing folder or a loop).
 */
export function effectiveParents(folders: readonly FolderRow[]): Map<string, string | null> {
  const rows = byId(folders);
  const sound = new Map<string, boolean>(); // whether the way up from this folder ends at the top
  for (const start of rows.keys()) {
    const path: string[] = [];
    const onPath = new Set<string>();
    let current: string | null | undefined = start;
    let result: boolean;
    for (;;) {
      if (current == null || current === '') {
        result = true;
        break;
      }
      const known = sound.get(current);
      if (known !== undefined) {
        result = known;
        break;
      }
      const row = rows.get(current);
      if (!row || onPath.has(current)) {
        result = false;
        break;
      }
      path.push(current);
      onPath.add(current);
      current = row.parent_id;
    }
    for (const id of path) sound.set(id, result);
  }
  const parents = new Map<string, string | null>();
  for (const [id, row] of rows) {
    parents.set(id, sound.get(id) && row.parent_id ? row.parent_id : null);
  }
  return parents;
}

function childrenByParent(folders: readonly FolderRow[]): Map<string | null, FolderRow[]> {
  const parents = effectiveParents(folders);
  const groups = new Map<string | null, FolderRow[]>();
  for (const f of folders) {
    const parent = parents.get(f.id) ?? null;
    const group = groups.get(parent);
    if (group) group.push(f);
    else groups.set(parent, [f]);
  }
  return groups;
}

/** The display tree: siblings by name, case and accents ignored, equal names in input order. */
export function buildFolderTree(folders: readonly FolderRow[]): FolderNode[] {
  const groups = childrenByParent(folders);
  const collator = new Intl.Collator(undefined, { sensitivity: 'base' });
  const seen = new Set<string>(); // duplicate ids would otherwise repeat a subtree
  const build = (parent: string | null, depth: number): FolderNode[] =>
    [...(groups.get(parent) ?? [])]
      .sort((a, b) => collator.compare(a.name, b.name))
      .filter((f) => !seen.has(f.id) && seen.add(f.id))
      .map((folder) => ({ folder, depth, children: build(folder.id, depth + 1) }));
  return build(null, 0);
}

/** Depth first, a node before its children; collapsed folders keep their node, not their children. */
export function flattenTree(
  nodes: readonly FolderNode[],
  collapsed: ReadonlySet<string> = new Set(),
): FolderNode[] {
  const out: FolderNode[] = [];
  const stack = [...nodes].reverse();
  while (stack.length > 0) {
    const node = stack.pop()!;
    out.push(node);
    if (!collapsed.has(node.folder.id)) {
      for (let i = node.children.length - 1; i >= 0; i--) stack.push(node.children[i]);
    }
  }
  return out;
}

/** The given id and every folder below it. */
export function descendantsOf(folders: readonly FolderRow[], id: string): Set<string> {
  const groups = childrenByParent(folders);
  const result = new Set<string>([id]);
  const queue = [id];
  for (let i = 0; i < queue.length; i++) {
    for (const child of groups.get(queue[i]) ?? []) {
      if (!result.has(child.id)) {
        result.add(child.id);
        queue.push(child.id);
      }
    }
  }
  return result;
}

/** A move keeps the tree a tree: never into the folder itself or anything below it. */
export function canMoveFolder(
  folders: readonly FolderRow[],
  id: string,
  newParentId: string | null,
): boolean {
  if (newParentId == null) return true;
  return !descendantsOf(folders, id).has(newParentId);
}

/** "Top / Middle / Leaf"; "" for an id that names no folder. */
export function folderPath(folders: readonly FolderRow[], id: string): string {
  const rows = byId(folders);
  const parents = effectiveParents(folders);
  const names: string[] = [];
  let current: string | null | undefined = id;
  while (current != null && rows.has(current)) {
    names.unshift(rows.get(current)!.name);
    current = parents.get(current);
  }
  return names.join(PATH_SEPARATOR);
}

/** `folderPath` of every folder, by id. */
export function folderPaths(folders: readonly FolderRow[]): Map<string, string> {
  const rows = byId(folders);
  const parents = effectiveParents(folders);
  const paths = new Map<string, string>();
  for (const start of rows.keys()) {
    // Up to the first folder with a known path (effective parents never loop), then back down.
    const way: string[] = [];
    let id: string | null = start;
    while (id !== null && !paths.has(id)) {
      way.push(id);
      id = parents.get(id) ?? null;
    }
    let path = id === null ? null : paths.get(id)!;
    for (let i = way.length - 1; i >= 0; i--) {
      const name = rows.get(way[i])!.name;
      path = path === null ? name : path + PATH_SEPARATOR + name;
      paths.set(way[i], path);
    }
  }
  return paths;
}
