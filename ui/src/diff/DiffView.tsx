import { memo, useMemo } from 'react';
import { collapseDiff, textDiff, type DiffRow } from './lineDiff';
import './DiffView.css';

export interface DiffViewProps {
  oldText: string;
  newText: string;
  /** Shows the unchanged lines too instead of folding them. */
  full?: boolean;
}

const MARKERS = { add: '+', remove: '\u2212', equal: ' ' } as const;

/** The fold row's text: "⋯ 7 unchanged lines". */
export function foldText(count: number): string {
  return `⋯ ${count} unchanged line${count === 1 ? '' : 's'}`;
}

function Row({ row }: { row: DiffRow }) {
  if (row.type === 'fold') return <span className="diff-line diff-fold">{foldText(row.count)}</span>;
  return (
    <span className={`diff-line diff-${row.type}`}>
      <span className="diff-marker" aria-hidden="true">
        {MARKERS[row.type]}
      </span>
      {row.text === '' ? ' ' : row.text}
    </span>
  );
}

/** Two texts line by line; unchanged stretches are folded unless `full` is set. */
export const DiffView = memo(function DiffView({ oldText, newText, full = false }: DiffViewProps) {
  const same = oldText === newText;
  const lines = useMemo(() => (same ? null : textDiff(oldText, newText).lines), [same, oldText, newText]);
  const rows = useMemo(() => (lines && !full ? collapseDiff(lines) : lines), [lines, full]);
  if (!rows) return <p className="version-same">No differences.</p>;
  return (
    <pre className="version-diff-pre">
      {rows.map((row, i) => (
        <Row key={i} row={row} />
      ))}
    </pre>
  );
});
