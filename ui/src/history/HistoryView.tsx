import { useEffect, useId } from 'react';
import { formatCost } from '../models/prices';
import type { Params } from '../models/records';
import { ResultPane } from '../runner/ResultPane';
import { totalCost } from '../runner/runRecordHelpers';
import { askConfirm, errorText, notify } from '../toast';
import { formatRunDate } from './formatRunDate';
import type { RunRecord } from './runHistoryDb';
import { useRunHistoryStore } from './runHistoryStore';
import './HistoryView.css';

export const LOAD_FAILED = 'Could not load run history: ';

const titleOf = (run: RunRecord) => run.prompt_title || 'Ad hoc';

/** One chip per parameter that is set. */
export function paramChips(params: Params): string[] {
  const chips: string[] = [];
  if (params.temperature != null) chips.push(`temperature ${params.temperature}`);
  if (params.top_p != null) chips.push(`top-p ${params.top_p}`);
  if (params.max_tokens != null) chips.push(`max tokens ${params.max_tokens}`);
  return chips;
}

function RunEntry({ run, active }: { run: RunRecord; active: boolean }) {
  const count = run.results.length;
  return (
    <li>
      <button
        type="button"
        className={active ? 'list-entry history-entry active' : 'list-entry history-entry'}
        aria-current={active ? 'true' : undefined}
        onClick={() => useRunHistoryStore.getState().select(run.id)}
      >
        <span className="history-entry-title">{titleOf(run)}</span>
        <span className="list-entry-meta">
          {formatRunDate(run.created_at)} · {count}
          {count === 1 ? ' model' : ' models'}
        </span>
        <span className="history-chips">
          {run.results.map((r, i) => (
            <span key={i} className={r.error ? 'history-chip error' : 'history-chip'}>
              {r.model_name}
            </span>
          ))}
        </span>
      </button>
    </li>
  );
}

async function deleteRun(id: string): Promise<void> {
  const yes = await askConfirm({ title: 'Delete this run?', confirmLabel: 'Delete', danger: true });
  if (!yes) return;
  try {
    await useRunHistoryStore.getState().remove(id);
  } catch (error) {
    notify.error(`Could not delete: ${errorText(error)}`);
  }
}

function RunDetail({ run }: { run: RunRecord }) {
  const total = totalCost(run.results);
  const variables = Object.entries(run.variables);
  const chips = paramChips(run.params);
  return (
    <article className="history-detail" aria-label={titleOf(run)}>
      <header className="history-detail-head">
        <div>
          <h2>{titleOf(run)}</h2>
          <p className="history-detail-meta">
            {formatRunDate(run.created_at)}
            {total !== null && ` · estimated ${formatCost(total)}`}
          </p>
        </div>
        <button type="button" className="history-delete" onClick={() => void deleteRun(run.id)}>
          Delete
        </button>
      </header>
      {variables.length > 0 && (
        <div className="history-chips">
          {variables.map(([name, value]) => (
            <span key={name} className="history-chip variable">{`{{${name}}} ${value}`}</span>
          ))}
        </div>
      )}
      {chips.length > 0 && (
        <div className="history-chips">
          {chips.map((chip) => (
            <span key={chip} className="history-chip param">
              {chip}
            </span>
          ))}
        </div>
      )}
      {run.params.system && (
        <section className="history-block">
          <h3>System</h3>
          <pre>{run.params.system}</pre>
        </section>
      )}
      <pre className="history-prompt" aria-label="Filled prompt">
        {run.filled_prompt}
      </pre>
      <div className="runner-panes" style={{ gridTemplateColumns: `repeat(${run.results.length}, minmax(280px, 1fr))` }}>
        {run.results.map((result, i) => (
          <ResultPane key={i} result={result} loading={false} />
        ))}
      </div>
    </article>
  );
}

export function HistoryView() {
  const runs = useRunHistoryStore((s) => s.runs);
  const selected = useRunHistoryStore((s) => s.runs.find((r) => r.id === s.selectedRunId));
  const listId = useId();
  useEffect(() => {
    useRunHistoryStore
      .getState()
      .load()
      .catch((error) => notify.error(LOAD_FAILED + errorText(error)));
  }, []);
  return (
    <section className="view history-view" data-view="history">
      <nav className="history-list" aria-labelledby={listId}>
        <h2 id={listId}>Run History</h2>
        {runs.length === 0 ? (
          <p className="history-empty">No runs yet. Use the Runner to test prompts.</p>
        ) : (
          <ul>
            {runs.map((run) => (
              <RunEntry key={run.id} run={run} active={run.id === selected?.id} />
            ))}
          </ul>
        )}
      </nav>
      <div className="history-main">
        {selected ? <RunDetail run={selected} /> : <p className="history-empty">Select a run to see results.</p>}
      </div>
    </section>
  );
}
