import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import type { VersionRow } from '../../db';
import { DiffView } from '../../diff/DiffView';
import { textDiff } from '../../diff/lineDiff';
import { errorText, notify } from '../../toast';
import { useLibraryStore } from '../libraryStore';
import { DiffStatsText, FullDiffSwitch } from './DiffHeaderParts';

export interface VersionsPanelProps {
  promptId: string;
  /** The editor's text, saved or not. */
  currentContent: string;
  onRestore: (content: string) => void;
}

type CompareMode = 'current' | 'previous';

const PREVIEW_CHARS = 60;

const dateFormat = new Intl.DateTimeFormat(undefined, {
  month: 'short',
  day: 'numeric',
  year: 'numeric',
  hour: 'numeric',
  minute: '2-digit',
});

function versionDate(iso: string): string {
  const time = new Date(iso);
  return Number.isNaN(time.getTime()) ? iso : dateFormat.format(time);
}

/** The first line that isn't blank, cut to 60 characters; "(empty)" when there is none. */
export function versionPreview(content: string): string {
  const line = /^.*\S.*$/m.exec(content)?.[0];
  if (line === undefined) return '(empty)';
  // Characters, not UTF-16 units, so a cut never splits a surrogate pair.
  return Array.from(line.slice(0, PREVIEW_CHARS * 2))
    .slice(0, PREVIEW_CHARS)
    .join('');
}

/** The prompt's stored versions, each compared with the editor's text or with the one before. */
export function VersionsPanel({ promptId, currentContent, onRestore }: VersionsPanelProps) {
  const [versions, setVersions] = useState<VersionRow[] | null>(null);
  const [chosenId, setChosenId] = useState<string | null>(null);
  const [mode, setMode] = useState<CompareMode>('current');
  const [full, setFull] = useState(false);

  useEffect(() => {
    let current = true; // an answer for another prompt arrives too late to show
    setVersions(null);
    useLibraryStore
      .getState()
      .getVersions(promptId)
      .then(
        (rows) => {
          if (!current) return;
          setVersions(rows);
          setChosenId(rows[0]?.id ?? null);
        },
        (error: unknown) => {
          if (current) notify.error(`Could not load versions: ${errorText(error)}`);
        },
      );
    return () => {
      current = false;
    };
  }, [promptId]);

  if (versions === null) return null;
  if (versions.length === 0) {
    return <p className="versions-empty">No versions yet. Each save keeps the text it replaced here.</p>;
  }
  const index = Math.max(
    0,
    versions.findIndex((v) => v.id === chosenId),
  );
  const chosen = versions[index];
  const [oldText, newText] =
    mode === 'current'
      ? [chosen.content, currentContent]
      : [versions[index + 1]?.content ?? '', chosen.content];

  return (
    <div className="versions-panel">
      <VersionList versions={versions} index={index} onChoose={(v) => setChosenId(v.id)} />
      <div className="version-compare">
        <div className="version-diff-header">
          <select
            aria-label="Compare"
            value={mode}
            onChange={(e) => setMode(e.target.value as CompareMode)}
          >
            <option value="current">This version → the text in the editor</option>
            <option value="previous">The version before → this version</option>
          </select>
          <PairStats oldText={oldText} newText={newText} />
          <FullDiffSwitch full={full} onFull={setFull} />
          <button
            type="button"
            className="version-restore"
            title="Put this version's text in the editor (save to keep it)"
            onClick={() => onRestore(chosen.content)}
          >
            ↩ Restore
          </button>
        </div>
        <DiffView oldText={oldText} newText={newText} full={full} />
      </div>
    </div>
  );
}

function PairStats({ oldText, newText }: { oldText: string; newText: string }) {
  const stats = useMemo(() => textDiff(oldText, newText).stats, [oldText, newText]);
  return <DiffStatsText stats={stats} />;
}

interface VersionListProps {
  versions: readonly VersionRow[];
  index: number;
  onChoose: (version: VersionRow) => void;
}

// A list box: the arrows, Home and End move the choice; a click chooses too.
function VersionList({ versions, index, onChoose }: VersionListProps) {
  const list = useRef<HTMLDivElement>(null);
  const optionId = (v: VersionRow) => `version-${v.id}`;

  useEffect(() => {
    const active = list.current?.querySelector('.version-item.active');
    active?.scrollIntoView?.({ block: 'nearest' });
  }, [index]);

  const onKeyDown = (e: KeyboardEvent) => {
    const last = versions.length - 1;
    const to =
      e.key === 'ArrowDown'
        ? Math.min(index + 1, last)
        : e.key === 'ArrowUp'
          ? Math.max(index - 1, 0)
          : e.key === 'Home'
            ? 0
            : e.key === 'End'
              ? last
              : null;
    if (to === null) return;
    e.preventDefault();
    onChoose(versions[to]);
  };

  return (
    <div
      ref={list}
      className="version-list"
      role="listbox"
      aria-label="Versions"
      tabIndex={0}
      aria-activedescendant={optionId(versions[index])}
      onKeyDown={onKeyDown}
    >
      {versions.map((v, i) => (
        <div
          key={v.id}
          id={optionId(v)}
          role="option"
          aria-selected={i === index}
          className={i === index ? 'version-item active' : 'version-item'}
          onClick={() => onChoose(v)}
        >
          <span className="version-date">{versionDate(v.created_at)}</span>
          <span className="version-preview">{versionPreview(v.content)}</span>
        </div>
      ))}
    </div>
  );
}
