import { useState } from 'react';
import { useModelSettingsStore, type EndpointEntry } from '../models/modelSettingsStore';
import { askConfirm, errorText, notify } from '../toast';
import { EndpointForm } from './EndpointForm';

// Which form is open: an endpoint's id, a new endpoint, or none; one at a time.
const NEW = Symbol('new endpoint');
type OpenForm = string | typeof NEW | null;

async function removeEndpoint(endpoint: EndpointEntry): Promise<void> {
  const yes = await askConfirm({
    title: `Remove ${endpoint.name}?`,
    message: 'Its models leave the list too.',
    confirmLabel: 'Remove',
    danger: true,
  });
  if (!yes) return;
  try {
    await useModelSettingsStore.getState().removeEndpoint(endpoint.id);
  } catch (error) {
    notify.error(errorText(error));
  }
}

export function EndpointSection() {
  const endpoints = useModelSettingsStore((s) => s.endpoints);
  const endpointKeys = useModelSettingsStore((s) => s.endpointKeys);
  const [open, setOpen] = useState<OpenForm>(null);
  const close = () => setOpen(null);
  return (
    <div className="settings-endpoints">
      {endpoints.length > 0 && (
        <ul className="settings-endpoint-list">
          {endpoints.map((endpoint) =>
            open === endpoint.id ? (
              <li key={endpoint.id}>
                <EndpointForm endpoint={endpoint} onDone={close} />
              </li>
            ) : (
              <li key={endpoint.id} className="settings-endpoint">
                <div className="settings-endpoint-text">
                  <span className="settings-endpoint-name">{endpoint.name}</span>
                  <span className="settings-endpoint-meta">
                    {endpoint.base_url} · {endpointKeys[endpoint.id] ? 'key saved in your keychain' : 'no key'}
                  </span>
                </div>
                <button type="button" onClick={() => setOpen(endpoint.id)}>
                  Edit
                </button>
                <button type="button" className="settings-danger" onClick={() => void removeEndpoint(endpoint)}>
                  Remove
                </button>
              </li>
            ),
          )}
        </ul>
      )}
      {open === NEW ? (
        <EndpointForm onDone={close} />
      ) : (
        <button type="button" className="settings-add-endpoint" onClick={() => setOpen(NEW)}>
          + Add custom endpoint
        </button>
      )}
    </div>
  );
}
