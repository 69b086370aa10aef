import { useEffect, useId, useRef, type KeyboardEvent } from 'react';
import { usePaletteStore } from './paletteStore';
import { SHORTCUT_GROUPS, SHORTCUTS } from './shortcuts';
import { closeOnBackdrop, useRestoreFocus } from './overlay';
import './CheatSheet.css';

function Sheet() {
  const setCheatSheet = usePaletteStore((s) => s.setCheatSheet);
  const closeRef = useRef<HTMLButtonElement>(null);
  const headingId = useId();
  useRestoreFocus();

  useEffect(() => {
    closeRef.current?.focus();
  }, []);

  const close = () => setCheatSheet(false);
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    close();
  };

  return (
    <div className="overlay overlay-backdrop cheat-backdrop" onMouseDown={closeOnBackdrop(close)}>
      <div
        className="overlay-card cheat-sheet"
        role="dialog"
        aria-modal="true"
        aria-labelledby={headingId}
        onKeyDown={onKeyDown}
      >
        <header className="cheat-header">
          <h2 id={headingId}>Keyboard shortcuts</h2>
          <button
            type="button"
            ref={closeRef}
            className="cheat-close"
            title="Close"
            aria-label="Close"
            onClick={close}
          >
            ✕
          </button>
        </header>
        <div className="cheat-groups">
          {SHORTCUT_GROUPS.map((group) => (
            <section key={group} className="cheat-group">
              <h3>{group}</h3>
              <table className="cheat-table">
                <tbody>
                  {SHORTCUTS.filter((s) => s.group === group).map((s) => (
                    <tr key={s.keys + s.action}>
                      <td className="cheat-keys">
                        <kbd>{s.keys}</kbd>
                      </td>
                      <td className="cheat-action">{s.action}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </section>
          ))}
        </div>
      </div>
    </div>
  );
}

/** The keyboard cheat sheet, shown while the palette store says so. */
export function CheatSheet() {
  const shown = usePaletteStore((s) => s.cheatSheet);
  return shown ? <Sheet /> : null;
}
