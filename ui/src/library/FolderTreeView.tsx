import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useNav } from '../app/nav';
import { ROUTES } from '../app/routes';
import type { FolderRow } from '../db';
import { askConfirm, errorText, notify } from '../toast';
import { fixedViewCounts, folderCounts, sameView, tagCounts } from './filters';
import { FolderNameInput } from './FolderNameInput';
import {
  buildFolderTree,
  canMoveFolder,
  effectiveParents,
  flattenTree,
  folderPaths,
  type FolderNode,
} from './folderTree';
import { NEW_FOLDER_EVENT, useWindowRequest } from './libraryEvents';
import { useLibraryStore, type ViewFilter } from './libraryStore';
import { useVirtualRows } from './useVirtualRows';
import { scrollToShow } from './virtualRows';
import './FolderTreeView.css';

type FixedKind = 'all' | 'favorites' | 'recent' | 'unfiled';

const FIXED_VIEWS: ReadonlyArray<{ view: ViewFilter & { kind: FixedKind }; icon: string; name: string }> = [
  { view: { kind: 'all' }, icon: '◈', name: 'All prompts' },
  { view: { kind: 'favorites' }, icon: '★', name: 'Favorites' },
  { view: { kind: 'recent' }, icon: '↺', name: 'Recently used' },
  { view: { kind: 'unfiled' }, icon: '○', name: 'Not in a folder' },
];

const store = () => useLibraryStore.getState();

/** Height of a folder row and of a name box; FolderTreeView.css keeps them to it. */
const ROW_HEIGHT = 28;

/** One line of the folder list: a folder, a folder being renamed, or a new folder's name box. */
type TreeItem =
  | { kind: 'row'; node: FolderNode }
  | { kind: 'rename'; node: FolderNode }
  | { kind: 'new'; parent: string | null; depth: number };

/**
 * The question before a folder is deleted. Its contents go where `deleteFolder` puts them: the
 * folder's effective parent, which is top level when the way up is broken.
 */
export function deleteFolderQuestion(
  folders: readonly FolderRow[],
  folder: FolderRow,
  promptCount: number,
): { title: string; message: string } {
  const hasChildren = folders.some((f) => f.parent_id === folder.id);
  const home = effectiveParents(folders).get(folder.id) ?? null;
  const parent = home === null ? undefined : folders.find((f) => f.id === home);
  const target = parent ? `"${parent.name}"` : 'no folder';
  return {
    title: `Delete the folder "${folder.name}"?`,
    message:
      promptCount > 0 || hasChildren
        ? `Its prompts and subfolders aren't deleted: they move to ${target}.`
        : 'It is empty.',
  };
}

interface FolderMenuProps {
  folder: FolderRow;
  folders: readonly FolderRow[];
  paths: ReadonlyMap<string, string>;
  allRows: readonly FolderNode[];
  onClose(): void;
  onNewSubfolder(): void;
  onRename(): void;
  onDelete(): void;
}

function FolderMenu({ folder, folders, paths, allRows, onClose, onNewSubfolder, onRename, onDelete }: FolderMenuProps) {
  const targets = useMemo(
    () =>
      allRows
        .filter((node) => canMoveFolder(folders, folder.id, node.folder.id))
        .map((node) => ({ id: node.folder.id, label: paths.get(node.folder.id) ?? '' })),
    [allRows, folders, paths, folder.id],
  );

  const move = async (value: string) => {
    onClose();
    try {
      const moved = await store().moveFolder(folder.id, value === '' ? null : value);
      if (!moved) notify.error("A folder can't go inside itself.");
    } catch (error) {
      notify.error('Could not move: ' + errorText(error));
    }
  };

  return (
    <div className="folder-menu">
      <button type="button" className="folder-menu-item" onClick={onNewSubfolder}>
        New subfolder
      </button>
      <button type="button" className="folder-menu-item" onClick={onRename}>
        Rename
      </button>
      <label className="folder-menu-move">
        <span>Move into</span>
        <select value={folder.parent_id ?? ''} onChange={(e) => void move(e.target.value)}>
          <option value="">(top level)</option>
          {targets.map((t) => (
            <option key={t.id} value={t.id}>
              {t.label}
            </option>
          ))}
        </select>
      </label>
      <button type="button" className="folder-menu-item danger" onClick={onDelete}>
        Delete folder…
      </button>
    </div>
  );
}

/** The folder panel: fixed views, the folder tree with its menus, tags, and import/export. */
export function FolderTreeView() {
  const prompts = useLibraryStore((s) => s.prompts);
  const folders = useLibraryStore((s) => s.folders);
  const view = useLibraryStore((s) => s.view);
  const setView = useLibraryStore((s) => s.setView);
  const { go } = useNav();

  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(() => new Set());
  const [newBox, setNewBox] = useState<{ parent: string | null } | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [menuFor, setMenuFor] = useState<string | null>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const panelRef = useRef<HTMLElement>(null);
  const rowsRef = useRef<HTMLDivElement>(null);

  const tree = useMemo(() => buildFolderTree(folders), [folders]);
  const rows = useMemo(() => flattenTree(tree, collapsed), [tree, collapsed]);
  const allRows = useMemo(() => flattenTree(tree), [tree]);
  const withChildren = useMemo(() => new Set(folders.map((f) => f.parent_id)), [folders]);
  const paths = useMemo(() => folderPaths(folders), [folders]);
  const counts = useMemo(() => folderCounts(prompts, folders), [prompts, folders]);
  const tags = useMemo(() => tagCounts(prompts), [prompts]);
  const fixedCounts = useMemo(() => fixedViewCounts(prompts, folders), [prompts, folders]);

  const items = useMemo(() => {
    const list: TreeItem[] = [];
    for (const node of rows) {
      list.push({ kind: renaming === node.folder.id ? 'rename' : 'row', node });
      if (newBox?.parent === node.folder.id) list.push({ kind: 'new', parent: node.folder.id, depth: node.depth + 1 });
    }
    if (newBox?.parent === null) list.push({ kind: 'new', parent: null, depth: 0 });
    return list;
  }, [rows, renaming, newBox]);
  // Only the rows near the view are drawn; an open name box always is, so it keeps the focus.
  const offsets = useMemo(() => Array.from({ length: items.length + 1 }, (_, i) => i * ROW_HEIGHT), [items]);
  const { start, end } = useVirtualRows(panelRef, rowsRef, offsets);
  const boxAt = items.findIndex((item) => item.kind !== 'row');
  const drawn = items.map((item, i) => ({ item, i })).filter(({ i }) => (i >= start && i < end) || i === boxAt);

  // A box that opens out of view is scrolled to.
  useLayoutEffect(() => {
    const panel = panelRef.current;
    const block = rowsRef.current;
    if (boxAt < 0 || !panel || !block) return;
    const blockTop = block.getBoundingClientRect().top - panel.getBoundingClientRect().top + panel.scrollTop;
    const top = blockTop + boxAt * ROW_HEIGHT;
    panel.scrollTop = scrollToShow(top, top + ROW_HEIGHT, panel.scrollTop, panel.clientHeight);
  }, [boxAt, newBox, renaming]);

  const expand = (ids: Iterable<string>) =>
    setCollapsed((current) => {
      const next = new Set(current);
      for (const id of ids) next.delete(id);
      return next;
    });

  // The box under a folder shows below that folder's row, so every folder above it opens too.
  const openNewBox = (parent: string | null) => {
    setMenuFor(null);
    setRenaming(null);
    if (parent !== null) {
      const parents = effectiveParents(store().folders);
      const above: string[] = [];
      for (let id = parents.get(parent) ?? null; id !== null; id = parents.get(id) ?? null) above.push(id);
      expand(above);
    }
    setNewBox({ parent });
  };

  useWindowRequest(NEW_FOLDER_EVENT, () => {
    const current = store().view;
    openNewBox(current.kind === 'folder' ? current.id : null);
  });

  // A press anywhere outside the open menu closes it.
  useEffect(() => {
    if (menuFor === null) return;
    const onPress = (event: MouseEvent) => {
      if (!menuRef.current?.contains(event.target as Node)) setMenuFor(null);
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [menuFor]);

  const createDone = (parent: string | null) => async (name: string | null) => {
    setNewBox(null);
    if (name === null) return;
    try {
      const folder = await store().createFolder(name, parent);
      if (parent !== null) expand([parent]);
      setView({ kind: 'folder', id: folder.id });
    } catch (error) {
      notify.error('Could not create the folder: ' + errorText(error));
    }
  };

  const renameDone = (id: string) => async (name: string | null) => {
    setRenaming(null);
    if (name === null) return;
    try {
      await store().renameFolder(id, name);
    } catch (error) {
      notify.error('Could not rename: ' + errorText(error));
    }
  };

  const startRename = (id: string) => {
    setMenuFor(null);
    setNewBox(null);
    setRenaming(id);
  };

  const remove = async (folder: FolderRow) => {
    setMenuFor(null);
    const all = store().folders;
    const question = deleteFolderQuestion(all, folder, counts.get(folder.id) ?? 0);
    if (!(await askConfirm({ ...question, confirmLabel: 'Delete folder', danger: true }))) return;
    try {
      await store().deleteFolder(folder.id);
    } catch (error) {
      notify.error('Could not delete: ' + errorText(error));
    }
  };

  const toggle = (id: string) =>
    setCollapsed((current) => {
      const next = new Set(current);
      if (!next.delete(id)) next.add(id);
      return next;
    });

  const folderRow = ({ folder, depth }: FolderNode) => {
    const isCollapsed = collapsed.has(folder.id);
    const hasChildren = withChildren.has(folder.id);
    const active = view.kind === 'folder' && view.id === folder.id;
    const menuOpen = menuFor === folder.id;
    return (
      <div
        className={`folder-row${active ? ' active' : ''}`}
        style={{ paddingLeft: 4 + 14 * depth }}
      >
        <button
          type="button"
          className="folder-caret"
          style={hasChildren ? undefined : { visibility: 'hidden' }}
          tabIndex={hasChildren ? undefined : -1}
          aria-hidden={hasChildren ? undefined : true}
          aria-label={isCollapsed ? 'Expand' : 'Collapse'}
          onClick={() => toggle(folder.id)}
        >
          {isCollapsed ? '▸' : '▾'}
        </button>
        <button
          type="button"
          className="folder-row-main"
          title={paths.get(folder.id)}
          aria-current={active ? 'true' : undefined}
          onClick={() => setView({ kind: 'folder', id: folder.id })}
          onDoubleClick={() => startRename(folder.id)}
        >
          <span className="folder-name">{folder.name}</span>
          <span className="folder-count">{counts.get(folder.id) ?? 0}</span>
        </button>
        <div className="folder-menu-anchor" ref={menuOpen ? menuRef : undefined}>
          <button
            type="button"
            className="folder-menu-button"
            aria-label={`Folder actions for ${folder.name}`}
            aria-expanded={menuOpen}
            onClick={() => setMenuFor(menuOpen ? null : folder.id)}
          >
            ⋯
          </button>
          {menuOpen ? (
            <FolderMenu
              folder={folder}
              folders={folders}
              paths={paths}
              allRows={allRows}
              onClose={() => setMenuFor(null)}
              onNewSubfolder={() => openNewBox(folder.id)}
              onRename={() => startRename(folder.id)}
              onDelete={() => void remove(folder)}
            />
          ) : null}
        </div>
      </div>
    );
  };

  return (
    <nav className="folder-tree" aria-label="Folders" ref={panelRef}>
      <div className="folder-fixed">
        {FIXED_VIEWS.map((fixed) =>
          fixed.view.kind === 'unfiled' && folders.length === 0 ? null : (
            <button
              key={fixed.view.kind}
              type="button"
              className={`folder-item${sameView(view, fixed.view) ? ' active' : ''}`}
              aria-current={sameView(view, fixed.view) ? 'true' : undefined}
              onClick={() => setView(fixed.view)}
            >
              <span className="folder-item-icon" aria-hidden="true">
                {fixed.icon}
              </span>
              <span className="folder-name">{fixed.name}</span>
              <span className="folder-count">{fixedCounts[fixed.view.kind]}</span>
            </button>
          ),
        )}
      </div>

      <div className="folder-section-title">
        <span>Folders</span>
        <button
          type="button"
          className="folder-add"
          title="New folder (Ctrl+Shift+N)"
          aria-label="New folder"
          onClick={() => openNewBox(null)}
        >
          +
        </button>
      </div>
      <div className="folder-rows" ref={rowsRef} style={{ height: items.length * ROW_HEIGHT }}>
        {drawn.map(({ item, i }) => {
          const key = item.kind === 'new' ? `new:${item.parent ?? ''}` : item.node.folder.id;
          const open = item.kind === 'row' && menuFor === item.node.folder.id;
          return (
            <div
              key={key}
              className="folder-slot"
              style={{ top: i * ROW_HEIGHT, zIndex: open ? 1 : undefined }}
            >
              {item.kind === 'row' ? (
                folderRow(item.node)
              ) : item.kind === 'rename' ? (
                <FolderNameInput
                  initial={item.node.folder.name}
                  depth={item.node.depth}
                  onDone={(name) => void renameDone(item.node.folder.id)(name)}
                />
              ) : (
                <FolderNameInput
                  initial=""
                  depth={item.depth}
                  onDone={(name) => void createDone(item.parent)(name)}
                />
              )}
            </div>
          );
        })}
      </div>
      {folders.length === 0 && newBox === null ? <p className="folder-hint">No folders yet.</p> : null}

      {tags.length > 0 ? (
        <>
          <div className="folder-section-title">
            <span>Tags</span>
          </div>
          <div className="tag-cloud">
            {tags.map(({ tag, count }) => {
              const tagView: ViewFilter = { kind: 'tag', tag };
              const active = sameView(view, tagView);
              return (
                <button
                  key={tag}
                  type="button"
                  className={`tag-filter${active ? ' active' : ''}`}
                  aria-pressed={active}
                  onClick={() => setView(active ? { kind: 'all' } : tagView)}
                >
                  #{tag} <span className="tag-count">{count}</span>
                </button>
              );
            })}
          </div>
        </>
      ) : null}

      <button type="button" className="folder-exchange" onClick={() => void go(ROUTES.import)}>
        ⇅ Import / export
      </button>
    </nav>
  );
}
