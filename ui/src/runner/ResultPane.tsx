import { memo, useCallback, useRef } from 'react';
import { formatCost } from '../models/prices';
import type { ModelResult } from '../models/records';
import { errorText, notify } from '../toast';
import { AnswerMarkdown } from './AnswerMarkdown';
import { ProviderBadge } from './ProviderBadge';
import './ResultPane.css';

/** The line under a finished answer that says why it ended; null when it simply stopped. */
export function finishNote(finish: string | null | undefined): string | null {
  switch (finish) {
    case null:
    case undefined:
    case '':
    case 'stop':
      return null;
    case 'length':
      return 'Hit the max tokens limit';
    case 'cancelled':
      return 'Stopped';
    case 'refusal':
      return 'The model declined';
    default:
      return `Stopped: ${finish}`;
  }
}

/** Input → output tokens, or null when neither count is known. */
export function tokenFigure(result: ModelResult): string | null {
  const input = result.input_tokens ?? null;
  const output = result.output_tokens ?? (result.tokens_used ? result.tokens_used : null);
  if (input === null && output === null) return null;
  return `${input ?? '?'} → ${output ?? '?'} tok`;
}

// Within this many pixels of the end a pane counts as following its text.
const FOLLOW_SLACK_PX = 24;

async function copyOutput(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    notify.success('Copied');
  } catch (error) {
    notify.error(`Could not copy: ${errorText(error)}`);
  }
}

export interface ResultPaneProps {
  result: ModelResult;
  loading: boolean;
  onStop?: () => void;
}

export const ResultPane = memo(function ResultPane({ result, loading, onStop }: ResultPaneProps) {
  const body = useRef<HTMLDivElement>(null);
  // Follows the text as it streams, until the user scrolls up; scrolling back down follows again.
  const following = useRef(true);
  const { output, error } = result;
  const follow = useCallback(() => {
    const el = body.current;
    if (el && following.current) el.scrollTop = el.scrollHeight;
  }, []);

  const note = loading ? null : finishNote(result.finish);
  const tokens = tokenFigure(result);
  return (
    <article className={error ? 'output-pane runner-pane error' : 'output-pane runner-pane'} aria-busy={loading}>
      <header className="runner-pane-head">
        <ProviderBadge result={result} />
        <span className="runner-pane-model" title={result.model_id}>
          {result.model_name}
        </span>
        <span className="runner-pane-figures">
          {loading && onStop && (
            <button type="button" className="runner-pane-stop" title="Stop this model" onClick={onStop}>
              Stop
            </button>
          )}
          {!loading && result.latency_ms > 0 && (
            <>
              <span>{(result.latency_ms / 1000).toFixed(1)}s</span>
              {tokens && <span title="Input → output tokens">{tokens}</span>}
              {result.cost_usd != null && <span title="Estimated cost">{formatCost(result.cost_usd)}</span>}
            </>
          )}
        </span>
      </header>
      <div
        className="runner-pane-body"
        ref={body}
        tabIndex={0}
        onScroll={(e) => {
          const el = e.currentTarget;
          following.current = el.scrollHeight - el.scrollTop - el.clientHeight <= FOLLOW_SLACK_PX;
        }}
      >
        {error && <p className="runner-pane-error">{error}</p>}
        {note && <p className="runner-pane-note">{note}</p>}
        {output !== '' ? (
          <AnswerMarkdown
            text={output}
            onShown={follow}
            after={loading ? <span className="runner-caret" aria-hidden="true" /> : null}
          />
        ) : loading ? (
          <p className="runner-pane-waiting">
            <span className="runner-spinner" aria-hidden="true" />
            Waiting for response...
          </p>
        ) : (
          !error && <p className="runner-pane-empty">No output</p>
        )}
      </div>
      {output !== '' && !loading && (
        <footer className="runner-pane-foot">
          <button type="button" title="Copy output" onClick={() => void copyOutput(output)}>
            Copy
          </button>
        </footer>
      )}
    </article>
  );
});
