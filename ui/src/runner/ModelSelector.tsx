import { useId } from 'react';
import { PROVIDER_LABELS } from '../models/prices';
import type { ModelConfig } from '../models/records';
import { useModelSettingsStore, type EndpointEntry } from '../models/modelSettingsStore';

export interface ModelGroup {
  label: string;
  models: ModelConfig[];
}

/** Models under their provider's label (a custom one under its endpoint's name), groups in the order of their first model. */
export function groupModels(models: readonly ModelConfig[], endpoints: readonly EndpointEntry[]): ModelGroup[] {
  const groups = new Map<string, ModelGroup>();
  for (const model of models) {
    let id: string;
    let label: string;
    if (model.provider === 'custom') {
      id = `custom:${model.endpoint_id ?? ''}`;
      label = endpoints.find((e) => e.id === model.endpoint_id)?.name ?? 'Custom endpoint';
    } else {
      id = model.provider;
      label = Object.hasOwn(PROVIDER_LABELS, model.provider) ? PROVIDER_LABELS[model.provider] : model.provider;
    }
    const group = groups.get(id) ?? { label, models: [] };
    group.models.push(model);
    groups.set(id, group);
  }
  return [...groups.values()];
}

export function ModelSelector() {
  const headingId = useId();
  const models = useModelSettingsStore((s) => s.models);
  const endpoints = useModelSettingsStore((s) => s.endpoints);
  const selected = useModelSettingsStore((s) => s.selectedKeys);
  useModelSettingsStore((s) => s.keys); // availability follows the keys
  const { isAvailable, toggleModel } = useModelSettingsStore.getState();
  const anyAvailable = models.some(isAvailable);
  return (
    <section className="runner-models" aria-labelledby={headingId}>
      <h3 id={headingId}>Models</h3>
      {!anyAvailable && <p className="runner-hint">Add API keys in Settings to enable models.</p>}
      {groupModels(models, endpoints).map((group) => (
        <fieldset className="runner-model-group" key={group.label + group.models[0].key}>
          <legend>{group.label}</legend>
          {group.models.map((model) => {
            const available = isAvailable(model);
            return (
              <label key={model.key} className={available ? 'runner-model' : 'runner-model unavailable'}>
                <input
                  type="checkbox"
                  checked={available && selected.includes(model.key)}
                  disabled={!available}
                  onChange={() => toggleModel(model.key)}
                />
                <span title={model.id}>{model.name}</span>
                {!available && <span className="runner-model-nokey">no key</span>}
              </label>
            );
          })}
        </fieldset>
      ))}
    </section>
  );
}
