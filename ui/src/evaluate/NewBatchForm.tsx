import { useCallback, useEffect, useId, useMemo, useRef, useState } from 'react';
import { newId, nowIso, type VersionRow } from '../db';
import { DiffView } from '../diff/DiffView';
import { useLibraryStore } from '../library/libraryStore';
import { useModelSettingsStore } from '../models/modelSettingsStore';
import type { Params } from '../models/records';
import { isShortcut } from '../palette/keys';
import { paramsSummary } from '../runner/ParamsEditor';
import { normalizeParams } from '../runner/runRecordHelpers';
import { askConfirm, errorText, notify } from '../toast';
import { BatchLimits, neededVariables } from './batchGrid';
import { DatasetEditor, orderColumns } from './DatasetEditor';
import { EMPTY_DATASET, type DatasetDraft } from './datasetTable';
import type { BatchVariant, Dataset } from './evalRecords';
import { useEvalStore } from './evalStore';
import { formatShortDate } from './formatShortDate';
import { rowValue } from './rows';

export const CURRENT_VERSION = 'current';
/** More calls than this ask before the batch starts. */
export const CONFIRM_CALLS = 200;

const plural = (n: number) => (n === 1 ? '' : 's');
const overlayOpen = () => document.querySelector('.overlay') !== null;

export const versionLabel = (version: Pick<VersionRow, 'created_at'>) => `Version · ${formatShortDate(version.created_at)}`;
const promptName = (title: string) => title.trim() || 'Untitled';

/** The Runner's parameter summary, naming the system prompt in full as this page does. */
export function batchParamsLine(params: Params): string {
  return `Parameters from the Runner: ${paramsSummary(normalizeParams(params)).replace(/^system(?= · |$)/, 'system prompt')}`;
}

/** Calls at once as typed: empty or not a number counts as 1, held between 1 and 8. */
export function callsAtOnce(text: string): number {
  const n = Number(text);
  if (text.trim() === '' || Number.isNaN(n)) return 1;
  return Math.min(BatchLimits.MAX_CONCURRENCY, Math.max(1, n));
}

export interface NewBatchFormProps {
  initialPromptId: string | null;
  onStarted: (batchId: string) => void;
}

/** Builds a batch: prompt and versions, dataset, models and calls at once; then starts it. */
export function NewBatchForm({ initialPromptId, onStarted }: NewBatchFormProps) {
  const prompts = useLibraryStore((s) => s.prompts);
  const datasets = useEvalStore((s) => s.datasets);
  const anyRunning = useEvalStore((s) => s.runningId !== null);
  const models = useModelSettingsStore((s) => s.models);
  const params = useModelSettingsStore((s) => s.params);
  // Keys and endpoints decide what can run; read so the list follows them.
  useModelSettingsStore((s) => s.keys);
  useModelSettingsStore((s) => s.endpoints);
  const isAvailable = useModelSettingsStore((s) => s.isAvailable);

  const [promptId, setPromptId] = useState<string | null>(initialPromptId);
  const [versions, setVersions] = useState<VersionRow[]>([]);
  const [comparing, setComparing] = useState(false);
  const [versionA, setVersionA] = useState(CURRENT_VERSION);
  const [versionB, setVersionB] = useState(CURRENT_VERSION);
  const [pickedId, setPickedId] = useState<string | null>(null);
  const [draft, setDraft] = useState<DatasetDraft>(EMPTY_DATASET);
  const [changed, setChanged] = useState(false);
  const [chosenKeys, setChosenKeys] = useState<string[]>(() => useModelSettingsStore.getState().selectedKeys);
  const [calls, setCalls] = useState<number>(BatchLimits.DEFAULT_CONCURRENCY);
  const [showDiff, setShowDiff] = useState(false);
  const [starting, setStarting] = useState(false);
  const ids = { prompt: useId(), dataset: useId(), name: useId(), calls: useId(), a: useId(), b: useId() };

  useEffect(() => {
    if (initialPromptId) setPromptId(initialPromptId);
  }, [initialPromptId]);

  // Opened before the settings were read (the page started here): their selection, once read.
  const ticked = useRef(false);
  const settingsRead = models.length > 0;
  useEffect(() => {
    if (settingsRead && !ticked.current) setChosenKeys(useModelSettingsStore.getState().selectedKeys);
  }, [settingsRead]);

  useEffect(() => {
    setVersions([]);
    setVersionA(CURRENT_VERSION);
    setVersionB(CURRENT_VERSION);
    setComparing(false);
    if (!promptId) return;
    let current = true;
    useLibraryStore
      .getState()
      .getVersions(promptId)
      .then(
        (found) => current && setVersions(found),
        (error) => current && notify.error(`Could not load versions: ${errorText(error)}`),
      );
    return () => {
      current = false;
    };
  }, [promptId]);

  const prompt = prompts.find((p) => p.id === promptId) ?? null;
  const picked = datasets.find((d) => d.id === pickedId) ?? null;

  const variantOf = useCallback(
    (marker: string): BatchVariant | null => {
      if (!prompt) return null;
      const version = marker === CURRENT_VERSION ? undefined : versions.find((v) => v.id === marker);
      if (!version) return { label: `Current · ${formatShortDate(prompt.updated_at)}`, content: prompt.content, version_id: null };
      return { label: versionLabel(version), content: version.content, version_id: version.id };
    },
    [prompt, versions],
  );
  const variants = useMemo(() => {
    const a = variantOf(versionA);
    const b = comparing ? variantOf(versionB) : null;
    return a ? (b ? [a, b] : [a]) : [];
  }, [variantOf, versionA, versionB, comparing]);
  const needed = useMemo(() => neededVariables(variants), [variants]);
  const sameTexts = comparing && variants.length === 2 && variants[0].content === variants[1].content;

  const offered = models.filter((m) => isAvailable(m));
  const chosen = offered.filter((m) => chosenKeys.includes(m.key));
  const rowCount = draft.rows.length;
  const callCount = rowCount * chosen.length * variants.length;

  let problem: string | null = null;
  if (!prompt) problem = 'Pick a prompt.';
  else if (rowCount === 0) problem = 'Add at least one row.';
  else if (chosen.length === 0) problem = 'Pick at least one model (cloud models need an API key in Settings).';
  else if (sameTexts) problem = 'Versions A and B have the same text: pick two different ones.';
  else if (anyRunning) problem = 'A batch is running. Wait for it or stop it first.';

  const blankEverywhere =
    rowCount > 0 ? needed.filter((name) => draft.rows.every((row) => rowValue(row, name).trim() === '')) : [];
  const defaultName = prompt ? `${promptName(prompt.title)} data` : 'Dataset';

  const editDataset = (next: DatasetDraft) => {
    setDraft(next);
    setChanged(true);
  };

  const pickDataset = (id: string) => {
    const dataset = datasets.find((d) => d.id === id);
    setPickedId(dataset ? dataset.id : null);
    setDraft(dataset ? { name: dataset.name, columns: dataset.columns, rows: dataset.rows } : EMPTY_DATASET);
    setChanged(false);
  };

  /** The form's own save step; answers the dataset as stored. */
  const saveDataset = async (): Promise<Dataset> => {
    const name = draft.name.trim() || picked?.name || defaultName;
    const columns = orderColumns(draft.columns, needed);
    if (picked && !changed && picked.name === name) return picked;
    const now = nowIso();
    const dataset: Dataset = {
      id: picked?.id ?? newId(),
      name,
      columns,
      rows: draft.rows,
      created_at: picked?.created_at ?? now,
      updated_at: now,
    };
    await useEvalStore.getState().saveDataset(dataset);
    setPickedId(dataset.id);
    setDraft({ name, columns, rows: draft.rows });
    setChanged(false);
    return dataset;
  };

  const saveClicked = async () => {
    try {
      await saveDataset();
      notify.success('Dataset saved');
    } catch (error) {
      notify.error(`Could not save the dataset: ${errorText(error)}`);
    }
  };

  const deleteClicked = async () => {
    if (!picked) return;
    const yes = await askConfirm({
      title: `Delete the dataset "${picked.name}"?`,
      message: 'Batches that used it keep their own copy of its rows.',
      confirmLabel: 'Delete',
      danger: true,
    });
    if (!yes) return;
    try {
      await useEvalStore.getState().removeDataset(picked.id);
      pickDataset('');
    } catch (error) {
      notify.error(`Could not delete: ${errorText(error)}`);
    }
  };

  const startingNow = useRef(false);
  const runBatch = async () => {
    if (problem || startingNow.current || !prompt) return;
    if (callCount > CONFIRM_CALLS) {
      const yes = await askConfirm({
        title: `Make ${callCount} API calls?`,
        message: `${rowCount} rows × ${chosen.length} models${comparing ? ' × 2 versions' : ''}. Each call is billed by its provider.`,
        confirmLabel: 'Run batch',
      });
      if (!yes) return;
    }
    startingNow.current = true;
    setStarting(true);
    try {
      const dataset = await saveDataset();
      const id = await useEvalStore.getState().start({
        prompt: { id: prompt.id, title: prompt.title },
        variants,
        dataset: { id: dataset.id, name: dataset.name, rows: draft.rows },
        models: chosen,
        params: normalizeParams(useModelSettingsStore.getState().params),
        concurrency: calls,
      });
      onStarted(id);
    } catch (error) {
      notify.error(`Could not start the batch: ${errorText(error)}`);
    } finally {
      startingNow.current = false;
      setStarting(false);
    }
  };

  // Ctrl+Enter anywhere starts the batch, unless a dialog is open.
  const latestRun = useRef(runBatch);
  latestRun.current = runBatch;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (overlayOpen() || !isShortcut(e, 'Enter')) return;
      e.preventDefault();
      void latestRun.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const toggleCompare = (on: boolean) => {
    setComparing(on);
    if (on && versions.length > 0) {
      setVersionA(versions[0].id);
      setVersionB(CURRENT_VERSION);
    } else if (!on) {
      setVersionA(CURRENT_VERSION);
    }
  };

  const versionOptions = (
    <>
      <option value={CURRENT_VERSION}>Current (as saved)</option>
      {versions.map((v) => (
        <option key={v.id} value={v.id}>
          {versionLabel(v)}
        </option>
      ))}
    </>
  );

  return (
    <div className="eval-form">
      <h2>New batch</h2>
      <p className="eval-hint">
        Run a prompt over every row of a dataset on several models, then rate the answers. Compare two versions of the prompt on the same
        rows to see which one rates better.
      </p>

      <section className="eval-section" aria-labelledby={`${ids.prompt}-h`}>
        <h3 id={`${ids.prompt}-h`}>1 · Prompt</h3>
        <label className="eval-field" htmlFor={ids.prompt}>
          Prompt
        </label>
        <select id={ids.prompt} value={promptId ?? ''} onChange={(e) => setPromptId(e.target.value || null)}>
          <option value="">— Pick a prompt —</option>
          {prompts.map((p) => (
            <option key={p.id} value={p.id}>
              {promptName(p.title)}
            </option>
          ))}
        </select>
        {prompt && (
          <>
            <label className="eval-check">
              <input
                type="checkbox"
                checked={comparing}
                disabled={versions.length === 0}
                onChange={(e) => toggleCompare(e.target.checked)}
              />
              {'Compare two versions '}
              {versions.length === 0 && <span className="eval-muted">(this prompt has no saved versions yet: each save keeps one)</span>}
            </label>
            {comparing ? (
              <div className="eval-versions">
                <span className="eval-letter">A</span>
                <select aria-label="Version A" id={ids.a} value={versionA} onChange={(e) => setVersionA(e.target.value)}>
                  {versionOptions}
                </select>
                <span aria-hidden="true">→</span>
                <span className="eval-letter">B</span>
                <select aria-label="Version B" id={ids.b} value={versionB} onChange={(e) => setVersionB(e.target.value)}>
                  {versionOptions}
                </select>
                {!sameTexts && (
                  <button type="button" className="eval-link" aria-expanded={showDiff} onClick={() => setShowDiff(!showDiff)}>
                    {showDiff ? 'Hide' : 'Show'} what changed
                  </button>
                )}
              </div>
            ) : (
              <pre className="eval-preview">{prompt.content === '' ? '(empty prompt)' : prompt.content}</pre>
            )}
            {comparing && !sameTexts && showDiff && variants.length === 2 && (
              <DiffView oldText={variants[0].content} newText={variants[1].content} />
            )}
          </>
        )}
      </section>

      <section className="eval-section" aria-labelledby={`${ids.dataset}-h`}>
        <h3 id={`${ids.dataset}-h`}>2 · Dataset</h3>
        <div className="eval-dataset-pick">
          <label className="eval-field" htmlFor={ids.dataset}>
            Dataset
          </label>
          <select id={ids.dataset} value={pickedId ?? ''} onChange={(e) => pickDataset(e.target.value)}>
            <option value="">— New dataset —</option>
            {datasets.map((d) => (
              <option key={d.id} value={d.id}>
                {`${d.name} (${d.rows.length} rows)`}
              </option>
            ))}
          </select>
          <label className="eval-field" htmlFor={ids.name}>
            Dataset name
          </label>
          <input
            id={ids.name}
            value={draft.name}
            placeholder={defaultName}
            onChange={(e) => editDataset({ ...draft, name: e.target.value })}
          />
          <button type="button" disabled={rowCount === 0} onClick={() => void saveClicked()}>
            {picked && !changed ? 'Saved' : 'Save dataset'}
          </button>
          {picked && (
            <button type="button" className="eval-delete" onClick={() => void deleteClicked()}>
              Delete
            </button>
          )}
        </div>
        <DatasetEditor dataset={draft} needed={needed} onChange={editDataset} />
        {blankEverywhere.length > 0 && (
          <p className="eval-warning" role="status">
            {`No row has a value for ${blankEverywhere.map((n) => `{{${n}}}`).join(', ')}: it would be sent as written.`}
          </p>
        )}
      </section>

      <section className="eval-section" aria-labelledby={`${ids.calls}-h`}>
        <h3 id={`${ids.calls}-h`}>3 · Models</h3>
        {offered.length === 0 ? (
          <p className="eval-muted">No model can run yet: add an API key (or Ollama) in Settings.</p>
        ) : (
          <div className="eval-models">
            {offered.map((m) => (
              <label key={m.key} className="eval-model" title={m.id}>
                <input
                  type="checkbox"
                  checked={chosenKeys.includes(m.key)}
                  onChange={() => {
                    ticked.current = true;
                    setChosenKeys((keys) => (keys.includes(m.key) ? keys.filter((k) => k !== m.key) : [...keys, m.key]));
                  }}
                />
                {m.name}
              </label>
            ))}
          </div>
        )}
        <div className="eval-calls">
          <label htmlFor={ids.calls}>At most</label>
          <input
            id={ids.calls}
            type="number"
            min={1}
            max={BatchLimits.MAX_CONCURRENCY}
            value={calls}
            onChange={(e) => setCalls(callsAtOnce(e.target.value))}
          />
          <span>calls at once</span>
        </div>
        <p className="eval-muted">{batchParamsLine(params)}</p>
      </section>

      <footer className="eval-start">
        <span className="eval-summary">
          {`${rowCount} row${plural(rowCount)} × ${chosen.length} model${plural(chosen.length)}${comparing ? ' × 2 versions' : ''} = `}
          <b>{callCount}</b>
          {` call${plural(callCount)}`}
        </span>
        {problem && <span className="eval-problem">{problem}</span>}
        <button
          type="button"
          className="button-primary eval-run"
          title="Run batch (Ctrl+Enter)"
          disabled={problem !== null || starting}
          onClick={() => void runBatch()}
        >
          {starting ? 'Starting…' : '▶ Run batch'}
        </button>
      </footer>
    </div>
  );
}
