import { useEffect, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { ROUTES } from '../app/routes';
import { errorText, notify } from '../toast';
import { batchProgress, variantLetter } from './batchGrid';
import { BatchView } from './BatchView';
import { useBatchCells } from './cellFeed';
import type { Batch } from './evalRecords';
import { useEvalStore } from './evalStore';
import { formatShortDate } from './formatShortDate';
import { NewBatchForm } from './NewBatchForm';
import './Evaluate.css';

/** The selection that shows the new batch form. */
export const NEW_BATCH = 'new';

function BatchEntry({ batch, selected, onSelect }: { batch: Batch; selected: boolean; onSelect: () => void }) {
  const running = useEvalStore((s) => s.runningId === batch.id);
  const cells = useBatchCells(batch.id);
  const status = running ? 'running' : batch.status === 'done' ? 'done' : 'stopped';
  const progress = cells ? batchProgress(batch, cells) : null;
  return (
    <li>
      <button type="button" className={selected ? 'list-entry eval-entry active' : 'list-entry eval-entry'} aria-current={selected || undefined} onClick={onSelect}>
        <span className="eval-entry-title">
          <span className="eval-entry-name">{batch.prompt_title}</span>
          {batch.variants.length > 1 && <span className="eval-badge">{`${variantLetter(0)}/${variantLetter(1)}`}</span>}
        </span>
        <span className="list-entry-meta">
          {`${batch.rows.length} rows × ${batch.models.length}`} · {formatShortDate(batch.created_at)}
        </span>
        <span className="list-entry-meta">
          <span className={`eval-status ${status}`}>{status}</span>
          {progress && ` ${progress.done}/${progress.total}`}
        </span>
      </button>
    </li>
  );
}

/** The Evaluate page: earlier batches on the left, the new batch form or one batch on the right. */
export function EvaluateView() {
  const batches = useEvalStore((s) => s.batches);
  const [selection, setSelection] = useState<string | null>(null);
  const [handedPromptId, setHandedPromptId] = useState<string | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [query] = useSearchParams();
  const navigate = useNavigate();

  useEffect(() => {
    let current = true;
    useEvalStore
      .getState()
      .load()
      .catch((error) => notify.error(`Could not load batches: ${errorText(error)}`))
      .finally(() => current && setLoaded(true));
    return () => {
      current = false;
    };
  }, []);

  // Opened for a prompt (?prompt=id, the editor's Batch button): the form with it, without the query.
  const wanted = query.get('prompt');
  useEffect(() => {
    if (wanted === null) return;
    setHandedPromptId(wanted);
    setSelection(NEW_BATCH);
    void navigate(ROUTES.evaluate, { replace: true });
  }, [wanted, navigate]);

  useEffect(() => {
    if (loaded && selection === null) setSelection(batches.length > 0 ? batches[0].id : NEW_BATCH);
  }, [loaded, selection, batches]);

  return (
    <section className="view eval-view" data-view="evaluate">
      <nav className="eval-list" aria-label="Batches">
        <header className="eval-list-head">
          <h2>Batches</h2>
          <button
            type="button"
            className={selection === NEW_BATCH ? 'button-primary' : undefined}
            onClick={() => {
              setHandedPromptId(null);
              setSelection(NEW_BATCH);
            }}
          >
            + New
          </button>
        </header>
        {batches.length === 0 ? (
          <p className="eval-empty">No batches yet.</p>
        ) : (
          <ul>
            {batches.map((b) => (
              <BatchEntry key={b.id} batch={b} selected={selection === b.id} onSelect={() => setSelection(b.id)} />
            ))}
          </ul>
        )}
      </nav>
      <div className="eval-main">
        {selection === NEW_BATCH && <NewBatchForm initialPromptId={handedPromptId} onStarted={setSelection} />}
        {selection !== null && selection !== NEW_BATCH && (
          <BatchView key={selection} batchId={selection} onDeleted={() => setSelection(null)} />
        )}
      </div>
    </section>
  );
}
