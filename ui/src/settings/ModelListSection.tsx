import { useId, useMemo, useState } from 'react';
import { modelEntry } from '../models/modelCatalog';
import { useModelSettingsStore } from '../models/modelSettingsStore';
import type { ModelListEntry } from '../models/records';
import { errorText, notify } from '../toast';

export interface ModelListSectionProps {
  title: string;
  provider: string;
  endpointId?: string;
  available: boolean;
  unavailableHint?: string;
}

/** Entries whose id, a blank and name contain the filter, ignoring case. */
export function filterEntries(entries: readonly ModelListEntry[], filter: string): ModelListEntry[] {
  const wanted = filter.toLowerCase();
  return entries.filter((e) => `${e.id} ${e.name}`.toLowerCase().includes(wanted));
}

function Browser({
  entries,
  listed,
  onAdd,
  onClose,
}: {
  entries: ModelListEntry[];
  listed: ReadonlySet<string>;
  onAdd: (entry: ModelListEntry) => void;
  onClose: () => void;
}) {
  const [filter, setFilter] = useState('');
  const shown = useMemo(() => filterEntries(entries, filter), [entries, filter]);
  return (
    <div className="settings-browser">
      <div className="settings-browser-head">
        <input
          aria-label="Filter"
          placeholder={`Filter ${entries.length} models`}
          value={filter}
          autoFocus
          onChange={(e) => setFilter(e.target.value)}
        />
        <button type="button" onClick={onClose}>
          Close
        </button>
      </div>
      {shown.length === 0 ? (
        <p className="settings-hint">Nothing matches.</p>
      ) : (
        <ul className="settings-browser-list">
          {shown.map((entry, i) => (
            <li key={`${entry.id}-${i}`} className="settings-browser-entry">
              <span className="settings-model-name">{entry.name}</span>
              {entry.id !== entry.name && <span className="settings-model-id">{entry.id}</span>}
              {listed.has(entry.id) ? (
                <span className="settings-in-list">in list</span>
              ) : (
                <button type="button" onClick={() => onAdd(entry)}>
                  Add
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function ModelListSection({ title, provider, endpointId, available, unavailableHint }: ModelListSectionProps) {
  const allModels = useModelSettingsStore((s) => s.models);
  const selected = useModelSettingsStore((s) => s.selectedKeys);
  const models = useMemo(
    () => allModels.filter((m) => m.provider === provider && (provider !== 'custom' || m.endpoint_id === endpointId)),
    [allModels, provider, endpointId],
  );
  const [typedId, setTypedId] = useState('');
  const [fetched, setFetched] = useState<ModelListEntry[] | null>(null);
  const [fetches, setFetches] = useState(0); // a new list starts a fresh browser (empty filter)
  const [loading, setLoading] = useState(false);
  const headingId = useId();
  const store = useModelSettingsStore.getState;

  const add = (id: string, name?: string) => store().addModels([modelEntry(provider, id, name, endpointId)]);
  const addTyped = () => {
    if (typedId.trim() === '') return;
    add(typedId.trim());
    setTypedId('');
  };
  const browse = async () => {
    setLoading(true);
    try {
      setFetched(await store().fetchModels(provider, endpointId));
      setFetches((n) => n + 1);
    } catch (error) {
      notify.error(errorText(error));
    } finally {
      setLoading(false);
    }
  };

  return (
    <section className={available ? 'settings-models' : 'settings-models unavailable'} aria-labelledby={headingId}>
      <header className="settings-models-head">
        <h3 id={headingId}>{title}</h3>
        <button
          type="button"
          className="settings-small"
          disabled={loading || !available}
          title={available ? undefined : unavailableHint}
          onClick={() => void browse()}
        >
          {loading ? 'Loading…' : 'Browse models'}
        </button>
        {!available && unavailableHint && <span className="settings-hint">{unavailableHint}</span>}
      </header>
      {models.length === 0 ? (
        <p className="settings-hint">No models yet. Browse, or add one by id.</p>
      ) : (
        <ul className="settings-model-list">
          {models.map((m) => (
            <li key={m.key} className="settings-model" title={m.id}>
              <label>
                <input type="checkbox" checked={selected.includes(m.key)} onChange={() => store().toggleModel(m.key)} />
                <span className="settings-model-name">{m.name}</span>
                {m.id !== m.name && <span className="settings-model-id">{m.id}</span>}
              </label>
              <button
                type="button"
                className="settings-remove-model"
                title="Remove from the list"
                aria-label={`Remove ${m.name}`}
                onClick={() => store().removeModel(m.key)}
              >
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="settings-add-model">
        <input
          aria-label={`Add a ${title} model by id`}
          placeholder="Add a model by id"
          spellCheck={false}
          value={typedId}
          onChange={(e) => setTypedId(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') addTyped();
          }}
        />
        <button type="button" disabled={typedId.trim() === ''} onClick={addTyped}>
          Add
        </button>
      </div>
      {fetched && (
        <Browser
          key={fetches}
          entries={fetched}
          listed={new Set(models.map((m) => m.id))}
          onAdd={(entry) => add(entry.id, entry.name)}
          onClose={() => setFetched(null)}
        />
      )}
    </section>
  );
}
