import { useEffect, useLayoutEffect, useMemo, useRef, type KeyboardEvent } from 'react';
import { confirmDiscard } from '../app/unsavedChanges';
import type { PromptRow } from '../db';
import { isTypingTarget } from '../palette/keys';
import { errorText, notify } from '../toast';
import { inSlices } from '../util/afterPaint';
import { listPrompts, prepareListSearch, SORT_LABELS } from './filters';
import { folderPaths } from './folderTree';
import { FOCUS_SEARCH_EVENT, useWindowRequest } from './libraryEvents';
import { useLibraryStore, type SortKey, type ViewFilter } from './libraryStore';
import { useVirtualRows } from './useVirtualRows';
import { scrollToShow } from './virtualRows';
import './PromptList.css';

// Item heights in pixels; PromptList.css lays the lines out to exactly these.
const ITEM_PADDING = 16;
const TITLE_LINE = 20;
const DESCRIPTION_LINE = 18;
const META_LINE = 24;
const ITEM_GAP = 2;

const NEXT_KEYS = new Set(['j', 'ArrowDown']);
const PREVIOUS_KEYS = new Set(['k', 'ArrowUp']);

const store = () => useLibraryStore.getState();

/** Selects a prompt unless it is selected already; unsaved edits of another one ask first. */
async function selectPrompt(id: string): Promise<void> {
  if (store().selectedId === id) return;
  if (await confirmDiscard()) store().select(id);
}

/** The key's new position in a list of `length`, from the selected `index` (-1: none shown). */
function stepSelection(index: number, length: number, by: 1 | -1): number | null {
  if (length === 0) return null;
  if (index < 0) return 0;
  return Math.max(0, Math.min(length - 1, index + by));
}

function emptyText(search: string, view: ViewFilter): string {
  if (search.trim() !== '') return `Nothing matches “${search}”.`;
  if (view.kind === 'favorites') return 'No favorites yet. Star a prompt (F) to pin it here.';
  if (view.kind === 'recent') return 'Prompts you run or copy show up here.';
  return 'No prompts here yet. Click + to create one.';
}

interface ItemProps {
  prompt: PromptRow;
  top: number;
  height: number;
  active: boolean;
  folderChip: string | null;
}

// The line of folder, tags and use count, drawn when it has anything to show.
const hasMetaLine = (prompt: PromptRow, folderChip: string | null) =>
  folderChip !== null || prompt.tags.length > 0 || prompt.use_count > 0;

function PromptItem({ prompt, top, height, active, folderChip }: ItemProps) {
  const title = prompt.title || 'Untitled';
  const starred = prompt.is_favorite;
  const toggleStar = () => {
    store()
      .toggleFavorite(prompt.id)
      .catch((error: unknown) => notify.error(errorText(error)));
  };
  return (
    <li
      className={`prompt-list-item${active ? ' active' : ''}`}
      style={{ top, height }}
      data-id={prompt.id}
    >
      <button
        type="button"
        className="prompt-list-open"
        aria-current={active ? 'true' : undefined}
        onClick={() => void selectPrompt(prompt.id)}
      >
        <span className="prompt-list-title">{title}</span>
        {prompt.description !== '' ? (
          <span className="prompt-list-description">{prompt.description}</span>
        ) : null}
        {hasMetaLine(prompt, folderChip) ? (
          <span className="prompt-list-meta">
            {folderChip !== null ? <span className="prompt-chip prompt-folder-chip">{folderChip}</span> : null}
            {prompt.tags.map((tag, i) => (
              <span key={i} className="prompt-chip prompt-tag-chip">
                #{tag}
              </span>
            ))}
            {prompt.use_count > 0 ? (
              <span className="prompt-uses" title="Runs and copies">
                ▶ {prompt.use_count}
              </span>
            ) : null}
          </span>
        ) : null}
      </button>
      <button
        type="button"
        className={`prompt-star${starred ? ' on' : ''}`}
        title={starred ? 'Unstar' : 'Star'}
        aria-label={`${starred ? 'Unstar' : 'Star'} ${title}`}
        onClick={toggleStar}
      >
        {starred ? '★' : '☆'}
      </button>
    </li>
  );
}

// Folder chips show outside folder views, for folders that exist.
function chipFor(
  prompt: PromptRow,
  view: ViewFilter,
  paths: ReadonlyMap<string, string>,
): string | null {
  if (view.kind === 'folder' || prompt.folder_id == null) return null;
  return paths.get(prompt.folder_id) ?? null;
}

/** Where each item starts, and as the last entry where the list ends. */
function itemOffsets(
  shown: readonly PromptRow[],
  view: ViewFilter,
  paths: ReadonlyMap<string, string>,
): number[] {
  const offsets = new Array<number>(shown.length + 1);
  let y = 0;
  for (let i = 0; i < shown.length; i++) {
    offsets[i] = y;
    const p = shown[i];
    y += ITEM_PADDING + TITLE_LINE + ITEM_GAP;
    if (p.description !== '') y += DESCRIPTION_LINE;
    if (hasMetaLine(p, chipFor(p, view, paths))) y += META_LINE;
  }
  offsets[shown.length] = y;
  return offsets;
}

/** The search box, the sort bar and the prompts of the current view, with keyboard moves. */
export function PromptList() {
  const prompts = useLibraryStore((s) => s.prompts);
  const folders = useLibraryStore((s) => s.folders);
  const view = useLibraryStore((s) => s.view);
  const search = useLibraryStore((s) => s.searchQuery);
  const sort = useLibraryStore((s) => s.sort);
  const selectedId = useLibraryStore((s) => s.selectedId);
  const setSearch = useLibraryStore((s) => s.setSearch);
  const setSort = useLibraryStore((s) => s.setSort);

  const searchRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const itemsRef = useRef<HTMLUListElement>(null);

  const shown = useMemo(
    () => listPrompts(prompts, folders, view, search, sort),
    [prompts, folders, view, search, sort],
  );
  const paths = useMemo(() => folderPaths(folders), [folders]);
  const offsets = useMemo(() => itemOffsets(shown, view, paths), [shown, view, paths]);
  const { start, end } = useVirtualRows(listRef, itemsRef, offsets);

  // Typing shouldn't pay for building the search's caches: build them once the list is drawn,
  // a little at a time.
  useEffect(
    () => inSlices((budget) => prepareListSearch(prompts, folders, view, sort, budget)),
    [prompts, folders, view, sort],
  );

  // The latest list and selection for the window's key listener.
  const latest = useRef({ shown, selectedId, offsets });
  latest.current = { shown, selectedId, offsets };

  // Every change of the selection brings its item into view, at the nearest edge.
  useLayoutEffect(() => {
    const list = listRef.current;
    const items = itemsRef.current;
    const { shown, offsets } = latest.current;
    const index = shown.findIndex((p) => p.id === selectedId);
    if (!list || !items || index < 0) return;
    // Item positions within the scroller's content.
    const itemsTop = items.getBoundingClientRect().top - list.getBoundingClientRect().top + list.scrollTop;
    const top = offsets[index] + itemsTop;
    const bottom = offsets[index + 1] - ITEM_GAP + itemsTop;
    list.scrollTop = scrollToShow(top, bottom, list.scrollTop, list.clientHeight);
    // Only a new selection scrolls; typing or starring leaves the list where the user put it.
  }, [selectedId]);

  const focusSearch = () => {
    searchRef.current?.focus();
    searchRef.current?.select();
  };
  useWindowRequest(FOCUS_SEARCH_EVENT, focusSearch);

  useEffect(() => {
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if (event.ctrlKey || event.metaKey || event.altKey || isTypingTarget(event)) return;
      if (document.querySelector('.overlay')) return;
      if (event.key === '/') {
        event.preventDefault();
        focusSearch();
        return;
      }
      const by = NEXT_KEYS.has(event.key) ? 1 : PREVIOUS_KEYS.has(event.key) ? -1 : 0;
      if (by === 0) return;
      const { shown, selectedId } = latest.current;
      const next = stepSelection(
        shown.findIndex((p) => p.id === selectedId),
        shown.length,
        by,
      );
      if (next === null) return;
      event.preventDefault();
      void selectPrompt(shown[next].id);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);

  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      if (search !== '') setSearch('');
      else event.currentTarget.blur();
    } else if (event.key === 'Enter') {
      event.preventDefault();
      if (shown.length > 0) void selectPrompt(shown[0].id);
    }
  };

  const newPrompt = async () => {
    try {
      if (await confirmDiscard()) await store().create();
    } catch (error) {
      notify.error('Could not create a prompt: ' + errorText(error));
    }
  };

  const blank = search.trim() === '';

  return (
    <section className="prompt-list-wrap" aria-label="Prompts">
      <div className="prompt-toolbar">
        <input
          id="prompt-search"
          ref={searchRef}
          type="search"
          className="prompt-search"
          placeholder="Search prompts…  /"
          aria-label="Search prompts"
          spellCheck={false}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
          onKeyDown={onSearchKey}
        />
        <button
          type="button"
          className="prompt-new"
          title="New prompt (Ctrl+N)"
          aria-label="New prompt"
          onClick={() => void newPrompt()}
        >
          +
        </button>
      </div>
      <div className="prompt-sortbar">
        <span className="prompt-count">
          {shown.length} {shown.length === 1 ? 'prompt' : 'prompts'}
        </span>
        {!blank ? (
          <span className="prompt-best">best match first</span>
        ) : view.kind !== 'recent' ? (
          <select
            className="prompt-sort"
            aria-label="Sort by"
            value={sort}
            onChange={(e) => setSort(e.target.value as SortKey)}
          >
            {(Object.keys(SORT_LABELS) as SortKey[]).map((key) => (
              <option key={key} value={key}>
                {SORT_LABELS[key]}
              </option>
            ))}
          </select>
        ) : null}
      </div>
      <div className="prompt-list" ref={listRef}>
        {shown.length === 0 ? (
          <p className="prompt-list-empty">{emptyText(search, view)}</p>
        ) : (
          <ul className="prompt-list-items" ref={itemsRef} style={{ height: offsets[shown.length] }}>
            {shown.slice(start, end).map((prompt, k) => {
              const i = start + k;
              return (
                <PromptItem
                  key={prompt.id}
                  prompt={prompt}
                  top={offsets[i]}
                  height={offsets[i + 1] - offsets[i] - ITEM_GAP}
                  active={prompt.id === selectedId}
                  folderChip={chipFor(prompt, view, paths)}
                />
              );
            })}
          </ul>
        )}
      </div>
    </section>
  );
}
