import { memo, useEffect, useState } from 'react';
import { formatCost } from '../models/prices';
import { AnswerMarkdown } from '../runner/AnswerMarkdown';
import '../runner/ResultPane.css';
import { errorText, notify } from '../toast';
import { BatchLimits } from './batchGrid';
import type { BatchCell, CellRef } from './evalRecords';
import { useEvalStore } from './evalStore';

/** Outputs longer than this offer "More". */
const CLIP_CHARS = 240;

const RATING_CLASS = ['', 'low', 'low', 'mid', 'high', 'high'];

const ratingButtons = [
  { value: BatchLimits.BAD_RATING, label: '👎', title: 'Bad (1)', className: 'batch-thumb' },
  { value: BatchLimits.GOOD_RATING, label: '👍', title: 'Good (5)', className: 'batch-thumb' },
  ...[1, 2, 3, 4, 5].map((n) => ({ value: n, label: String(n), title: `Rate ${n} of 5`, className: 'batch-score' })),
];

export interface BatchCellViewProps {
  batchId: string;
  cellRef: CellRef;
  cell: BatchCell | undefined;
  running: boolean;
}

function NoteInput({ batchId, cellRef, stored, focus }: { batchId: string; cellRef: CellRef; stored: string; focus: boolean }) {
  const [text, setText] = useState(stored);
  useEffect(() => setText(stored), [stored]);
  const leave = () => {
    if (text === stored) return;
    useEvalStore
      .getState()
      .setNote(batchId, cellRef, text)
      .catch((error) => notify.error(`Could not save the note: ${errorText(error)}`));
  };
  return (
    <input
      className="batch-note"
      placeholder="Note"
      aria-label="Note"
      value={text}
      autoFocus={focus}
      onChange={(e) => setText(e.target.value)}
      onBlur={leave}
      onKeyDown={(e) => {
        if (e.key === 'Enter') e.currentTarget.blur();
      }}
    />
  );
}

/** One answer of the grid with its rating and note; rendered again only when its cell changes. */
export const BatchCellView = memo(function BatchCellView({ batchId, cellRef, cell, running }: BatchCellViewProps) {
  const [expanded, setExpanded] = useState(false);
  const [noteAsked, setNoteAsked] = useState(false);
  const result = cell?.result;
  if (!result) {
    return (
      <div className="batch-cell pending">
        {running ? (
          <span className="batch-running">
            <span className="runner-spinner" aria-hidden="true" /> Running
          </span>
        ) : (
          <span className="batch-not-run">Not run</span>
        )}
      </div>
    );
  }

  const rating = cell.rating;
  const note = cell.note;
  const rate = (value: number) =>
    useEvalStore
      .getState()
      .rate(batchId, cellRef, rating === value ? null : value)
      .catch((error) => notify.error(`Could not save the rating: ${errorText(error)}`));
  const classes = ['batch-cell'];
  if (result.error) classes.push('error');
  if (rating != null) classes.push('rated', `rated-${RATING_CLASS[rating] ?? 'mid'}`);
  const noteOpen = noteAsked || note !== '';

  return (
    <div className={classes.join(' ')}>
      {result.error && <p className="batch-cell-error">{result.error}</p>}
      {result.output !== '' &&
        (expanded ? (
          <div className="batch-cell-output expanded">
            <AnswerMarkdown text={result.output} />
          </div>
        ) : (
          <div className="batch-cell-output">{result.output}</div>
        ))}
      <div className="batch-cell-meta">
        {result.output.length > CLIP_CHARS && (
          <button type="button" className="eval-link" aria-expanded={expanded} onClick={() => setExpanded(!expanded)}>
            {expanded ? 'Less' : 'More'}
          </button>
        )}
        {result.latency_ms > 0 && <span>{(result.latency_ms / 1000).toFixed(1)}s</span>}
        {result.cost_usd != null && <span>{formatCost(result.cost_usd)}</span>}
        {result.finish === 'length' && (
          <span className="batch-cut" title="Hit the max tokens limit">
            cut off
          </span>
        )}
      </div>
      {!result.error && (
        <div className="batch-rating" role="group" aria-label="Rating">
          {ratingButtons.map((b) => (
            <button
              key={`${b.className}-${b.label}`}
              type="button"
              className={b.className + (b.className === 'batch-score' && rating != null && b.value <= rating ? ' lit' : '')}
              title={b.title}
              aria-pressed={rating === b.value}
              onClick={() => void rate(b.value)}
            >
              {b.label}
            </button>
          ))}
          {!noteOpen && (
            <button type="button" className="eval-link batch-note-open" onClick={() => setNoteAsked(true)}>
              Note
            </button>
          )}
        </div>
      )}
      {!result.error && noteOpen && <NoteInput batchId={batchId} cellRef={cellRef} stored={note} focus={noteAsked && note === ''} />}
    </div>
  );
});
