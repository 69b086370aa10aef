import { useDeferredValue, useMemo } from 'react';
import { DiffView } from '../../diff/DiffView';
import { textDiff } from '../../diff/lineDiff';
import { DiffStatsText, FullDiffSwitch } from './DiffHeaderParts';
import { placeholderWarnings } from './improve';

export interface ImproveChangeViewProps {
  /** The editor's text. */
  current: string;
  improved: string;
  full: boolean;
  onFull: (full: boolean) => void;
}

/** The review of an improved text: what changes, and which placeholders it drops or adds. */
export function ImproveChangeView({ current, improved, full, onFull }: ImproveChangeViewProps) {
  // The editor's text can change on every key press; the review may follow a moment later.
  const text = useDeferredValue(current);
  const stats = useMemo(() => textDiff(text, improved).stats, [text, improved]);
  const warnings = useMemo(() => placeholderWarnings(text, improved), [text, improved]);
  return (
    <div className="improve-change-view">
      <div className="version-diff-header">
        <span className="version-diff-title">Changes to the prompt</span>
        <DiffStatsText stats={stats} />
        <FullDiffSwitch full={full} onFull={onFull} />
      </div>
      {warnings.length > 0 && (
        <div className="improve-warning" role="alert">
          {warnings.map((line) => (
            <p key={line}>{line}</p>
          ))}
        </div>
      )}
      <DiffView oldText={text} newText={improved} full={full} />
    </div>
  );
}
