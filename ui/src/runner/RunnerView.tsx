import { useCallback, useEffect, useId, useMemo, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { useNavigate, useSearchParams } from 'react-router';
import { useStore } from 'zustand';
import { useShallow } from 'zustand/react/shallow';
import { ROUTES } from '../app/routes';
import { newId, nowIso } from '../db';
import { useRunHistoryStore } from '../history/runHistoryStore';
import { invoke, listen, type UnlistenFn } from '../ipc';
import { useLibraryStore } from '../library/libraryStore';
import { runnableModels, useModelSettingsStore } from '../models/modelSettingsStore';
import { formatCost, paneKey } from '../models/prices';
import type { ModelDelta, ModelResultEvent, RunOutput, RunRequest } from '../models/records';
import { isShortcut } from '../palette/keys';
import { errorText, notify } from '../toast';
import { ModelSelector } from './ModelSelector';
import { ParamsEditor } from './ParamsEditor';
import { ResultPane } from './ResultPane';
import { buildRunRecord, normalizeParams, totalCost, withCost } from './runRecordHelpers';
import { createRunPanes, type RunPanes } from './runPanes';
import './RunnerView.css';

export const NO_RUNNABLE_MODEL = 'Pick at least one model that can run (cloud models need an API key in Settings).';
export const NO_PROMPT = 'Enter a prompt first.';
export const RUN_FAILED = 'Run failed: ';

const overlayOpen = () => document.querySelector('.overlay') !== null;

function cancelRun(runId: string, key: string | null): void {
  invoke('cancel_run', { runId, key }).catch(() => {});
}

/** One pane, rendered again only when its own result or loading state changes. */
function RunnerPane({ panes, index, runId }: { panes: RunPanes; index: number; runId: string | null }) {
  const result = useStore(panes.store, (s) => s.results.at(index));
  const key = result ? paneKey(result) : null;
  const loading = useStore(panes.store, (s) => key !== null && s.loading.includes(key));
  const onStop = useCallback(() => {
    if (runId && key !== null) cancelRun(runId, key);
  }, [runId, key]);
  const slot = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = slot.current;
    if (!el || key === null || typeof IntersectionObserver === 'undefined') return;
    const seen = new IntersectionObserver(([entry]) => panes.visible(key, entry.isIntersecting));
    seen.observe(el);
    return () => {
      seen.disconnect();
      panes.visible(key, true);
    };
  }, [panes, key]);
  // Gone with a cleared run; the list drops this pane on its next render.
  if (!result) return null;
  return (
    <div className="runner-pane-slot" ref={slot}>
      <ResultPane result={result} loading={loading} onStop={onStop} />
    </div>
  );
}

function RunResults({ panes, running, runId }: { panes: RunPanes; running: boolean; runId: string | null }) {
  const keys = useStore(panes.store, useShallow((s) => s.results.map(paneKey)));
  const total = useStore(panes.store, (s) => totalCost(s.results));
  if (keys.length === 0) return null;
  return (
    <section className="runner-results" aria-label="Results">
      <header className="runner-results-head">
        <h2>Results</h2>
        {!running && total !== null && <span className="runner-total">Estimated cost {formatCost(total)}</span>}
        <button type="button" disabled={running} onClick={() => panes.clear()}>
          Clear
        </button>
      </header>
      <div className="runner-panes" style={{ gridTemplateColumns: `repeat(${keys.length}, minmax(280px, 1fr))` }}>
        {keys.map((key, i) => (
          <RunnerPane key={key} panes={panes} index={i} runId={runId} />
        ))}
      </div>
    </section>
  );
}

/** Names listed by the native reader for the current text; values kept for names still there. */
function useVariables(text: string) {
  const [names, setNames] = useState<string[]>([]);
  const [values, setValues] = useState<Record<string, string>>({});
  const asked = useRef(0);
  useEffect(() => {
    const ask = ++asked.current;
    invoke<string[]>('extract_prompt_variables', { template: text }).then(
      (found) => {
        if (ask !== asked.current || !Array.isArray(found)) return;
        setNames(found);
        setValues((old) => Object.fromEntries(found.map((n) => [n, Object.hasOwn(old, n) ? old[n] : ''])));
      },
      () => {},
    );
  }, [text]);
  return { names, values, setValues };
}

export function RunnerView() {
  const prompts = useLibraryStore((s) => s.prompts);
  const params = useModelSettingsStore((s) => s.params);
  const setParams = useModelSettingsStore((s) => s.setParams);
  const [query] = useSearchParams();
  const navigate = useNavigate();
  const [selectedId, setSelectedId] = useState('');
  const [text, setText] = useState('');
  const { names, values, setValues } = useVariables(text);
  const [running, setRunning] = useState(false);
  const [runId, setRunId] = useState<string | null>(null);
  const panes = useMemo(() => createRunPanes({ apply: flushSync }), []);
  useEffect(() => () => panes.dispose(), [panes]);
  const selectId = useId();
  const textId = useId();

  const pick = useCallback(
    (id: string) => {
      setSelectedId(id);
      const prompt = prompts.find((p) => p.id === id);
      if (prompt) setText(prompt.content);
    },
    [prompts],
  );

  // Opened for a prompt (?prompt=id): take it once the library has it, and drop the query.
  const wanted = query.get('prompt');
  useEffect(() => {
    if (wanted === null || !prompts.some((p) => p.id === wanted)) return;
    pick(wanted);
    void navigate(ROUTES.runner, { replace: true });
  }, [wanted, prompts, pick, navigate]);

  const state = useRef({ running, runId, text, values, selectedId });
  state.current = { running, runId, text, values, selectedId };

  const run = useCallback(async () => {
    const settings = useModelSettingsStore.getState();
    const models = runnableModels(settings);
    if (models.length === 0) {
      notify.error(NO_RUNNABLE_MODEL);
      return;
    }
    const { text: promptText, values: variables, selectedId: promptId } = state.current;
    if (promptText.trim() === '') {
      notify.error(NO_PROMPT);
      return;
    }
    const id = newId();
    const sent = normalizeParams(settings.params);
    const prompt = useLibraryStore.getState().prompts.find((p) => p.id === promptId) ?? null;
    // Seen by the key handler at once, before the next render.
    Object.assign(state.current, { running: true, runId: id });
    setRunId(id);
    setRunning(true);
    panes.start(models);
    const stops: UnlistenFn[] = [];
    let answered = false;
    try {
      // Registered (and acknowledged) before the run starts, so no early piece is missed.
      stops.push(
        await listen<ModelDelta>('model-delta', ({ payload }) => {
          if (payload.run_id === id) panes.delta(payload.key, payload.text);
        }),
      );
      stops.push(
        await listen<ModelResultEvent>('model-result', ({ payload }) => {
          const { run_id, ...result } = payload;
          if (run_id === id) panes.finish(withCost(result));
        }),
      );
      if (prompt) useLibraryStore.getState().markUsed(prompt.id).catch(() => {});
      const request: RunRequest = {
        run_id: id,
        prompt_text: promptText,
        variables,
        models,
        params: sent,
        ollama_url: settings.ollamaUrl,
      };
      const output = await invoke<RunOutput>('run_prompt_multi', { request });
      const record = buildRunRecord(id, prompt, variables, sent, models, output, nowIso());
      panes.settle(record.results);
      answered = true;
      await useRunHistoryStore.getState().addRun(record);
    } catch (error) {
      notify.error(RUN_FAILED + errorText(error));
    } finally {
      if (!answered) panes.settle(null);
      state.current.running = false;
      setRunning(false);
      for (const stop of stops) stop().catch(() => {});
    }
  }, [panes]);

  const stopAll = useCallback(() => {
    const { runId: current } = state.current;
    if (current) cancelRun(current, null);
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (overlayOpen()) return;
      if (isShortcut(e, 'Enter') && !state.current.running) {
        e.preventDefault();
        void run();
      } else if (e.key === 'Escape' && state.current.running) {
        e.preventDefault();
        stopAll();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [run, stopAll]);

  return (
    <section className="view runner-view" data-view="runner">
      <div className="runner-setup">
        <div className="runner-prompt">
          <label htmlFor={selectId} className="runner-label">
            Prompt
          </label>
          <select id={selectId} value={selectedId} onChange={(e) => pick(e.target.value)}>
            <option value="">— Ad hoc prompt —</option>
            {prompts.map((p) => (
              <option key={p.id} value={p.id}>
                {p.title}
              </option>
            ))}
          </select>
          <textarea
            id={textId}
            aria-label="Prompt text"
            className="runner-text"
            spellCheck={false}
            placeholder={'Type your prompt here...\n\nUse {{variable}} for dynamic placeholders.'}
            value={text}
            onChange={(e) => setText(e.target.value)}
          />
        </div>
        <div className="runner-side">
          {names.length > 0 && (
            <section className="runner-variables">
              <h3>Variables</h3>
              {names.map((name) => (
                <label key={name} className="runner-variable">
                  <span>{`{{${name}}}`}</span>
                  <input
                    placeholder={name}
                    value={values[name] ?? ''}
                    onChange={(e) => setValues((old) => ({ ...old, [name]: e.target.value }))}
                  />
                </label>
              ))}
            </section>
          )}
          <ParamsEditor params={params} onChange={setParams} />
          <ModelSelector />
          {running ? (
            <button type="button" className="runner-run runner-stop" onClick={stopAll}>
              ■ Stop
            </button>
          ) : (
            <button
              type="button"
              className="runner-run button-primary"
              title="Run (Ctrl+Enter)"
              disabled={text.trim() === ''}
              onClick={() => void run()}
            >
              ▶ Run
            </button>
          )}
        </div>
      </div>
      <RunResults panes={panes} running={running} runId={runId} />
    </section>
  );
}
