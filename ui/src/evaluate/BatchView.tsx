import { createContext, memo, useContext, useEffect, useMemo, useRef, useState, type CSSProperties, type FocusEvent } from 'react';
import { DiffView } from '../diff/DiffView';
import { askConfirm, errorText, notify } from '../toast';
import { exportBatchCsv } from './batchExport';
import { batchProgress, missingCount, variantLetter } from './batchGrid';
import { BatchCellView } from './BatchCellView';
import { BatchSummary } from './BatchSummary';
import type { Batch, CellRef } from './evalRecords';
import { useEvalStore } from './evalStore';
import { formatShortDate } from './formatShortDate';
import { rowColumns, rowValue, type Row } from './rows';
import { useBatchCell, useBatchCells, useBatchStreaming } from './cellFeed';
import './BatchView.css';

const plural = (n: number) => (n === 1 ? '' : 's');

function CellSlot({ batchId, cellRef, running }: { batchId: string; cellRef: CellRef; running: boolean }) {
  const cell = useBatchCell(batchId, cellRef);
  // A cell with a result looks the same whether the batch runs or not.
  return <BatchCellView batchId={batchId} cellRef={cellRef} cell={cell} running={running && !cell?.result} />;
}

// Rows render in blocks of ROWS_PER_BLOCK once a block comes near the visible part of the grid,
// and keep their cells; until then a block is one empty box of about its rows' height. So a grid
// of thousands of cells opens at once and scrolls smoothly. Without IntersectionObserver every
// block renders at once.
type Observe = (block: Element, near: () => void) => () => void;
const NearBlocks = createContext<Observe | null>(null);

const ROWS_PER_BLOCK = 10;
/** About a row's height, for the boxes of blocks not rendered yet. */
const ROW_ESTIMATE_PX = 190;
const NEAR_MARGIN = '1500px 600px';

function useNearBlocks(grid: React.RefObject<HTMLElement>): Observe | null {
  const made = useRef<{ observer: IntersectionObserver; waiting: Map<Element, () => void> } | null>(null);
  const observe = useMemo<Observe | null>(() => {
    if (typeof IntersectionObserver === 'undefined') return null;
    return (block, near) => {
      if (!made.current) {
        const waiting = new Map<Element, () => void>();
        const observer = new IntersectionObserver(
          (entries) => {
            for (const entry of entries) {
              if (!entry.isIntersecting) continue;
              waiting.get(entry.target)?.();
              waiting.delete(entry.target);
              observer.unobserve(entry.target);
            }
          },
          { root: grid.current?.closest('.eval-main') ?? null, rootMargin: NEAR_MARGIN },
        );
        made.current = { observer, waiting };
      }
      const { observer, waiting } = made.current;
      waiting.set(block, near);
      observer.observe(block);
      return () => {
        waiting.delete(block);
        observer.unobserve(block);
      };
    };
  }, [grid]);
  useEffect(() => () => made.current?.observer.disconnect(), []);
  return observe;
}

interface GridRowProps {
  batchId: string;
  index: number;
  row: Row | undefined;
  variables: readonly string[];
  refs: readonly CellRef[];
  running: boolean;
}

const GridRow = memo(function GridRow({ batchId, index, row, variables, refs, running }: GridRowProps) {
  return (
    <div className="batch-grid-row" role="row">
      <div className="batch-grid-num" role="rowheader">
        {index + 1}
      </div>
      <div className="batch-grid-inputs" role="cell">
        {variables.length === 0 ? (
          <span className="batch-muted">(no variables)</span>
        ) : (
          variables.map((name) => (
            <div key={name} className="batch-input">
              <span className="batch-input-key">{name}</span> <span className="batch-input-value">{rowValue(row, name)}</span>
            </div>
          ))
        )}
      </div>
      {refs.map((ref) => (
        <div key={`${ref.model_key}|${ref.variant}`} role="cell" className="batch-grid-cell">
          <CellSlot batchId={batchId} cellRef={ref} running={running} />
        </div>
      ))}
    </div>
  );
});

interface BlockProps {
  batchId: string;
  first: number;
  rows: readonly (Row | undefined)[];
  refsByRow: readonly (readonly CellRef[])[];
  variables: readonly string[];
  running: boolean;
}

const FOCUSABLE = 'button, input, a[href]';

const RowBlock = memo(function RowBlock({ batchId, first, rows, refsByRow, variables, running }: BlockProps) {
  const observe = useContext(NearBlocks);
  const [near, setNear] = useState(false);
  const element = useRef<HTMLDivElement>(null);
  // Reached with Tab before it came near: the focus goes on into its cells once they are there
  // (the block itself keeps it when they have nothing to focus).
  const focusAfter = useRef<'first' | 'last' | null>(null);
  const shown = near || observe === null;
  useEffect(() => {
    if (shown || !observe || !element.current) return;
    return observe(element.current, () => setNear(true));
  }, [shown, observe]);
  useEffect(() => {
    if (!shown || !focusAfter.current || !element.current) return;
    const targets = element.current.querySelectorAll<HTMLElement>(FOCUSABLE);
    (focusAfter.current === 'first' ? targets[0] : targets[targets.length - 1])?.focus();
    focusAfter.current = null;
  }, [shown]);
  const reached = (e: FocusEvent<HTMLDivElement>) => {
    if (shown || e.target !== e.currentTarget) return;
    const from = e.relatedTarget;
    const fromBelow = from instanceof Node && (e.currentTarget.compareDocumentPosition(from) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
    focusAfter.current = fromBelow ? 'last' : 'first';
    setNear(true);
  };
  const last = first + refsByRow.length;
  if (!shown) {
    return (
      <div
        className="batch-grid-block waiting"
        ref={element}
        tabIndex={0}
        aria-label={`Rows ${first + 1} to ${last}`}
        style={{ height: refsByRow.length * ROW_ESTIMATE_PX }}
        onFocus={reached}
      />
    );
  }
  return (
    <div className="batch-grid-block" ref={element} tabIndex={-1}>
      {refsByRow.map((refs, i) => (
        <GridRow key={first + i} batchId={batchId} index={first + i} row={rows[first + i]} variables={variables} refs={refs} running={running} />
      ))}
    </div>
  );
});

/** Rows down, models and versions across; the header and the first two columns stay in view. */
const BatchGrid = memo(function BatchGrid({ batch, variables, running }: { batch: Batch; variables: readonly string[]; running: boolean }) {
  const { id, rows, models, variants } = batch;
  const element = useRef<HTMLDivElement>(null);
  const observe = useNearBlocks(element);
  const columns = useMemo(
    () => models.flatMap((m) => variants.map((_, variant) => ({ model: m, variant }))),
    [models, variants],
  );
  const blocks = useMemo(() => {
    const refsByRow = rows.map((_, row_index) => columns.map(({ model, variant }) => ({ variant, row_index, model_key: model.key })));
    const out: { first: number; refsByRow: CellRef[][] }[] = [];
    for (let first = 0; first < refsByRow.length; first += ROWS_PER_BLOCK)
      out.push({ first, refsByRow: refsByRow.slice(first, first + ROWS_PER_BLOCK) });
    return out;
  }, [rows, columns]);
  return (
    <div className="batch-grid" role="table" aria-label="Answers" ref={element}>
      <div className="batch-grid-head" role="rowgroup">
        <div className="batch-grid-row" role="row">
          <div className="batch-grid-num" role="columnheader">
            #
          </div>
          <div className="batch-grid-inputs" role="columnheader">
            Inputs
          </div>
          {columns.map(({ model, variant }) => (
            <div key={`${model.key}|${variant}`} className="batch-grid-cell" role="columnheader" title={model.id}>
              {variants.length > 1 ? `${model.name} · ${variantLetter(variant)}` : model.name}
            </div>
          ))}
        </div>
      </div>
      <div className="batch-grid-body" role="rowgroup">
        <NearBlocks.Provider value={observe}>
          {blocks.map((block) => (
            <RowBlock
              key={block.first}
              batchId={id}
              first={block.first}
              rows={rows}
              refsByRow={block.refsByRow}
              variables={variables}
              running={running}
            />
          ))}
        </NearBlocks.Provider>
      </div>
    </div>
  );
});

export interface BatchViewProps {
  batchId: string;
  onDeleted: () => void;
}

/** One batch: header, actions, progress, summaries and the grid of answers. */
export function BatchView({ batchId, onDeleted }: BatchViewProps) {
  const batch = useEvalStore((s) => s.batches.find((b) => b.id === batchId));
  const cells = useBatchCells(batchId);
  const streaming = useBatchStreaming(batchId);
  const running = useEvalStore((s) => s.runningId === batchId);
  const anyRunning = useEvalStore((s) => s.runningId !== null);
  const stopping = useEvalStore((s) => s.stopping);
  const unsaved = useEvalStore((s) => s.unsaved[batchId]);
  const [showDiff, setShowDiff] = useState(false);

  useEffect(() => {
    useEvalStore
      .getState()
      .open(batchId)
      .catch((error) => notify.error(`Could not load the batch: ${errorText(error)}`));
  }, [batchId]);

  useEffect(() => {
    if (!unsaved) return;
    const taken = useEvalStore.getState().takeUnsaved(batchId);
    if (taken) notify.error(`Could not save ${taken.count} result${plural(taken.count)}: ${errorText(taken.error)}`);
  }, [batchId, unsaved]);

  const batchRows = batch?.rows;
  const variables = useMemo(() => (batchRows ? rowColumns(batchRows) : []), [batchRows]);

  if (!batch) return null;
  if (!cells) return <p className="batch-loading">Loading…</p>;

  const progress = batchProgress(batch, cells);
  const missing = missingCount(batch, cells);
  const percent = progress.total === 0 ? 0 : Math.round((progress.done * 100) / progress.total);
  const [a, b] = batch.variants;

  let state = '';
  if (running) state = stopping ? ' · stopping' : ' · running';
  else if (batch.status === 'stopped' && missing > 0) state = ' · stopped';

  const remove = async () => {
    const yes = await askConfirm({
      title: 'Delete this batch?',
      message: 'Its results, ratings and notes are deleted too.',
      confirmLabel: 'Delete',
      danger: true,
    });
    if (!yes) return;
    try {
      await useEvalStore.getState().remove(batch.id);
      onDeleted();
    } catch (error) {
      notify.error(`Could not delete: ${errorText(error)}`);
    }
  };

  return (
    <div className={streaming ? 'batch-view streaming' : 'batch-view'} data-batch={batch.id} style={{ '--batch-cell-columns': batch.models.length * batch.variants.length } as CSSProperties}>
      <div className="batch-top">
        <header className="batch-head">
          <div className="batch-title">
            <h2>{batch.prompt_title}</h2>
            <p className="batch-meta">
              {`${batch.dataset_name} · ${batch.rows.length} rows · ${batch.models.length} model${plural(batch.models.length)} · ${formatShortDate(batch.created_at)}`}
            </p>
            {a && b && (
              <div className="batch-chips">
                {batch.variants.map((v, i) => (
                  <span key={i} className="batch-chip">
                    <b>{variantLetter(i)}</b> {v.label}
                  </span>
                ))}
                <button type="button" className="eval-link" aria-expanded={showDiff} onClick={() => setShowDiff(!showDiff)}>
                  {showDiff ? 'Hide' : 'Show'} what changed
                </button>
              </div>
            )}
          </div>
          <div className="batch-actions">
            {running ? (
              <button type="button" className="batch-stop" disabled={stopping} onClick={() => useEvalStore.getState().stop()}>
                {stopping ? 'Stopping…' : '■ Stop'}
              </button>
            ) : (
              missing > 0 && (
                <button
                  type="button"
                  className="button-primary"
                  disabled={anyRunning}
                  onClick={() =>
                    useEvalStore
                      .getState()
                      .run(batch.id)
                      .catch((error) => notify.error(errorText(error)))
                  }
                >
                  {`▶ Run ${missing} missing`}
                </button>
              )
            )}
            <button
              type="button"
              disabled={progress.done === 0}
              // The cells as stored now: the view may show them a moment behind.
              onClick={() => void exportBatchCsv(batch, useEvalStore.getState().cells[batch.id] ?? cells)}
            >
              Export CSV
            </button>
            <button type="button" className="batch-delete" disabled={running} onClick={() => void remove()}>
              Delete
            </button>
          </div>
        </header>
        {a && b && showDiff && <DiffView oldText={a.content} newText={b.content} />}
        <div className="batch-progress">
          <div
            className={running ? 'batch-progress-bar running' : 'batch-progress-bar'}
            role="progressbar"
            aria-label="Cells done"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent}
          >
            <span style={{ width: `${percent}%` }} />
          </div>
          <span className="batch-progress-text">
            {`${progress.done}/${progress.total} done`}
            {progress.errors > 0 && ` · ${progress.errors} failed`}
            {state}
          </span>
        </div>
        <BatchSummary batch={batch} cells={cells} />
      </div>
      <BatchGrid batch={batch} variables={variables} running={running} />
    </div>
  );
}
