import { useRef, type KeyboardEvent } from 'react';

export interface FolderNameInputProps {
  initial: string;
  depth: number;
  /** Called once: the trimmed name, or null when cancelled or left empty. */
  onDone(name: string | null): void;
}

/** The inline box that names a new folder or renames one. */
export function FolderNameInput({ initial, depth, onDone }: FolderNameInputProps) {
  const done = useRef(false);
  const finish = (name: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(name);
  };
  const commit = (text: string) => finish(text.trim() === '' ? null : text.trim());

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      commit(event.currentTarget.value);
    } else if (event.key === 'Escape') {
      // Nothing else hears this Escape: neither the search box nor the editor.
      event.preventDefault();
      event.stopPropagation();
      finish(null);
    }
  };

  return (
    <div className="folder-name-row" style={{ paddingLeft: 8 + 14 * depth }}>
      <input
        className="folder-name-input"
        autoFocus
        defaultValue={initial}
        placeholder="Folder name"
        aria-label="Folder name"
        spellCheck={false}
        onFocus={(e) => e.currentTarget.select()}
        onKeyDown={onKeyDown}
        onBlur={(e) => commit(e.currentTarget.value)}
      />
    </div>
  );
}
