import type { FolderRow, PromptRow } from '../db';
import { descendantsOf, effectiveParents } from './folderTree';
import type { SortKey, ViewFilter } from './libraryStore';
import { prepareSearch, searchPrompts } from './search';

/** The sort keys with their labels, in the order the sort select offers them. */
export const SORT_LABELS: Readonly<Record<SortKey, string>> = {
  updated: 'Last edited',
  used: 'Most used',
  title: 'Title',
};

/** The most prompts the recently-used view shows. */
export const RECENT_LIMIT = 20;

export interface TagCount {
  tag: string;
  count: number;
}

// The user's locale; case and accents don't count.
const baseCollator = new Intl.Collator(undefined, { sensitivity: 'base' });
const defaultCollator = new Intl.Collator();

const ISO_STAMP = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/;

/**
 * The locale comparison of time stamps. Stamps of the page's one form differ first in a digit,
 * where the locale order is the code point order, so a list of only such stamps (or empty ones)
 * is compared by code points, which is many times faster over thousands of rows.
 */
function stampComparator(stamps: readonly string[]): (a: string, b: string) => number {
  const plain = stamps.every((s) => s === '' || ISO_STAMP.test(s));
  if (!plain) return baseCollator.compare;
  return (a, b) => (a < b ? -1 : a > b ? 1 : 0);
}

const lastUsed = (p: PromptRow) => p.last_used_at ?? '';

/** The view's prompts; the recently-used view newest use first, the others in input order. */
export function filterByView(
  prompts: readonly PromptRow[],
  folders: readonly FolderRow[],
  view: ViewFilter,
): readonly PromptRow[] {
  switch (view.kind) {
    case 'all':
      return prompts;
    case 'favorites':
      return prompts.filter((p) => p.is_favorite);
    case 'recent': {
      const used = prompts.filter((p) => lastUsed(p) !== '');
      const compare = stampComparator(used.map(lastUsed));
      return used.sort((a, b) => compare(lastUsed(b), lastUsed(a))).slice(0, RECENT_LIMIT);
    }
    case 'unfiled': {
      const ids = new Set(folders.map((f) => f.id));
      return prompts.filter((p) => !p.folder_id || !ids.has(p.folder_id));
    }
    case 'folder': {
      const inside = descendantsOf(folders, view.id);
      return prompts.filter((p) => p.folder_id != null && inside.has(p.folder_id));
    }
    case 'tag':
      return prompts.filter((p) => p.tags.includes(view.tag));
  }
}

/** A sorted copy; equal prompts keep their order. */
export function sortPrompts(prompts: readonly PromptRow[], sort: SortKey): PromptRow[] {
  const copy = [...prompts];
  if (sort === 'title') return copy.sort((a, b) => baseCollator.compare(a.title, b.title));
  if (sort === 'used') {
    const compare = stampComparator(copy.map(lastUsed));
    return copy.sort((a, b) => b.use_count - a.use_count || compare(lastUsed(b), lastUsed(a)));
  }
  const compare = stampComparator(copy.map((p) => p.updated_at));
  return copy.sort((a, b) => compare(b.updated_at, a.updated_at));
}

/** True when the two filters show the same view. */
export function sameView(a: ViewFilter, b: ViewFilter): boolean {
  if (a.kind !== b.kind) return false;
  if (a.kind === 'folder') return a.id === (b as typeof a).id;
  if (a.kind === 'tag') return a.tag === (b as typeof a).tag;
  return true;
}

// The sorted view of the last call per prompt list: typing changes only the query, and the
// store replaces the list on every change.
interface ViewEntry {
  folders: readonly FolderRow[];
  view: ViewFilter;
  sort: SortKey;
  list: readonly PromptRow[];
}
const viewLists = new WeakMap<readonly PromptRow[], ViewEntry>();

function sortedView(
  prompts: readonly PromptRow[],
  folders: readonly FolderRow[],
  view: ViewFilter,
  sort: SortKey,
): readonly PromptRow[] {
  const last = viewLists.get(prompts);
  if (last && last.folders === folders && last.sort === sort && sameView(last.view, view)) {
    return last.list;
  }
  const inView = filterByView(prompts, folders, view);
  // The recently-used view keeps its own order whatever the sort.
  const list = view.kind === 'recent' ? inView : sortPrompts(inView, sort);
  viewLists.set(prompts, { folders, view, sort, list });
  return list;
}

/** What the prompt list shows: the view, sorted, then searched (best match first). */
export function listPrompts(
  prompts: readonly PromptRow[],
  folders: readonly FolderRow[],
  view: ViewFilter,
  query: string,
  sort: SortKey,
): readonly PromptRow[] {
  return searchPrompts(sortedView(prompts, folders, view, sort), query);
}

/** `prepareSearch` of the list `listPrompts` searches for these inputs. */
export function prepareListSearch(
  prompts: readonly PromptRow[],
  folders: readonly FolderRow[],
  view: ViewFilter,
  sort: SortKey,
  budgetMs?: number,
): boolean {
  return prepareSearch(sortedView(prompts, folders, view, sort), budgetMs);
}

/** Every tag with the number of prompts that carry it, by tag text. */
export function tagCounts(prompts: readonly PromptRow[]): TagCount[] {
  const counts = new Map<string, number>();
  for (const prompt of prompts) {
    prompt.tags.forEach((tag, i) => {
      // A tag given twice counts the prompt once.
      if (prompt.tags.indexOf(tag) === i) counts.set(tag, (counts.get(tag) ?? 0) + 1);
    });
  }
  return [...counts]
    .map(([tag, count]) => ({ tag, count }))
    .sort((a, b) => defaultCollator.compare(a.tag, b.tag));
}

/** For every folder, the prompts in it or in any folder below it. */
export function folderCounts(
  prompts: readonly PromptRow[],
  folders: readonly FolderRow[],
): Map<string, number> {
  const direct = new Map<string, number>();
  for (const p of prompts) {
    if (p.folder_id != null) direct.set(p.folder_id, (direct.get(p.folder_id) ?? 0) + 1);
  }
  // A folder's prompts count for it and for every folder above it. The way up through the
  // effective parents always ends, and takes in exactly the folders whose descendants hold it.
  const parents = effectiveParents(folders);
  const counts = new Map<string, number>(folders.map((f) => [f.id, 0]));
  for (const [id, count] of direct) {
    for (let at: string | null = parents.has(id) ? id : null; at !== null; at = parents.get(at) ?? null) {
      counts.set(at, counts.get(at)! + count);
    }
  }
  return counts;
}

/** The numbers of prompts `filterByView` gives the views that need no folder or tag. */
export function fixedViewCounts(
  prompts: readonly PromptRow[],
  folders: readonly FolderRow[],
): Record<'all' | 'favorites' | 'recent' | 'unfiled', number> {
  const ids = new Set(folders.map((f) => f.id));
  let favorites = 0;
  let used = 0;
  let unfiled = 0;
  for (const p of prompts) {
    if (p.is_favorite) favorites++;
    if (lastUsed(p) !== '') used++;
    if (!p.folder_id || !ids.has(p.folder_id)) unfiled++;
  }
  return { all: prompts.length, favorites, recent: Math.min(used, RECENT_LIMIT), unfiled };
}
