import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { runnerLink, useNav } from '../app/nav';
import { useLibraryStore } from '../library/libraryStore';
import { prepareSearch } from '../library/search';
import { errorText, notify } from '../toast';
import { inSlices } from '../util/afterPaint';
import { paletteCommands } from './commands';
import { paletteItems, promptSubline, type PaletteItem } from './paletteList';
import { usePaletteStore } from './paletteStore';
import { closeOnBackdrop, useRestoreFocus } from './overlay';
import './CommandPalette.css';

const PAGE_STEP = 8;

function itemKey(item: PaletteItem): string {
  return item.kind === 'command' ? `c:${item.command.id}` : `p:${item.prompt.id}`;
}

function Palette() {
  const { go, openPrompt } = useNav();
  const close = usePaletteStore((s) => s.close);
  const prompts = useLibraryStore((s) => s.prompts);
  const folders = useLibraryStore((s) => s.folders);
  // Evaluated once per opening. Sync fills `syncNow` once it exists.
  const [commands] = useState(() => paletteCommands({ go, syncNow: null }));
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const listRef = useRef<HTMLUListElement>(null);
  const listId = useId();
  useRestoreFocus();

  const items = useMemo(() => paletteItems(commands, prompts, query), [commands, prompts, query]);
  // The palette searches the whole library; its caches build while the user starts typing.
  useEffect(() => inSlices((budget) => prepareSearch(prompts, budget)), [prompts]);
  const current = Math.min(selected, items.length - 1);

  useEffect(() => {
    listRef.current?.querySelector('[aria-selected="true"]')?.scrollIntoView({ block: 'nearest' });
  }, [current, items]);

  const choose = async (item: PaletteItem | undefined, alternate: boolean) => {
    if (!item) return;
    close();
    try {
      if (item.kind === 'command') await item.command.run();
      else if (alternate) await go(runnerLink(item.prompt.id));
      else await openPrompt(item.prompt.id);
    } catch (error) {
      notify.error(errorText(error));
    }
  };

  const move = (by: number) =>
    setSelected(Math.max(0, Math.min(items.length - 1, current + by)));

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const actions: Record<string, () => void> = {
      ArrowDown: () => move(1),
      ArrowUp: () => move(-1),
      PageDown: () => move(PAGE_STEP),
      PageUp: () => move(-PAGE_STEP),
      Enter: () => void choose(items[current], event.shiftKey || event.ctrlKey),
      Escape: close,
    };
    const action = actions[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  };

  return (
    <div className="overlay overlay-backdrop palette-backdrop" onMouseDown={closeOnBackdrop(close)}>
      <div className="overlay-card palette" role="dialog" aria-modal="true" aria-label="Command palette">
        <input
          className="palette-input"
          autoFocus
          spellCheck={false}
          placeholder="Find a prompt or a command…"
          value={query}
          role="combobox"
          aria-expanded="true"
          aria-controls={listId}
          aria-activedescendant={items.length > 0 ? `${listId}-${current}` : undefined}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
          onKeyDown={onKeyDown}
        />
        {items.length === 0 ? (
          <p className="palette-empty">Nothing matches “{query}”.</p>
        ) : (
          <ul className="palette-list" role="listbox" id={listId} ref={listRef}>
            {items.map((item, index) => (
              <li
                key={itemKey(item)}
                id={`${listId}-${index}`}
                role="option"
                aria-selected={index === current}
                className={`palette-item palette-${item.kind}${index === current ? ' selected' : ''}`}
                onMouseMove={() => index !== current && setSelected(index)}
                onClick={(e) => void choose(item, e.shiftKey || e.ctrlKey)}
              >
                {item.kind === 'command' ? (
                  <>
                    <span className="palette-marker" aria-hidden="true">
                      ›
                    </span>
                    <span className="palette-label">{item.command.label}</span>
                    {item.command.keys ? <kbd className="palette-keys">{item.command.keys}</kbd> : null}
                  </>
                ) : (
                  <>
                    <span className="palette-marker" aria-hidden="true">
                      {item.prompt.is_favorite ? '★' : '◇'}
                    </span>
                    <span className="palette-prompt-text">
                      <span className="palette-label">{item.prompt.title || 'Untitled'}</span>
                      <span className="palette-sub">{promptSubline(item.prompt, folders)}</span>
                    </span>
                  </>
                )}
              </li>
            ))}
          </ul>
        )}
        <p className="palette-footer">
          ↑↓ choose · Enter opens or runs · Shift+Enter runs a prompt in the Runner · Esc closes
        </p>
      </div>
    </div>
  );
}

/** The command palette: a fresh instance for every opening. */
export function CommandPalette() {
  const open = usePaletteStore((s) => s.open);
  const session = usePaletteStore((s) => s.session);
  return open ? <Palette key={session} /> : null;
}
