import { useState } from 'react';
import { useModelSettingsStore, type EndpointEntry } from '../models/modelSettingsStore';
import { errorText, notify } from '../toast';

const normalized = (address: string) => address.trim().replace(/\/+$/, '');

export interface EndpointFormProps {
  /** The endpoint being edited; absent for a new one. */
  endpoint?: EndpointEntry;
  onDone: () => void;
}

export function EndpointForm({ endpoint, onDone }: EndpointFormProps) {
  const editing = endpoint !== undefined;
  const [name, setName] = useState(endpoint?.name ?? '');
  const [address, setAddress] = useState(endpoint?.base_url ?? '');
  const [key, setKey] = useState('');
  const [busy, setBusy] = useState(false);
  const dropsKey = editing && normalized(address) !== endpoint.base_url && key.trim() === '';

  const save = async () => {
    setBusy(true);
    try {
      // A blank key on an edit is left out, so the stored one stays while the address does.
      const apiKey = key.trim() !== '' ? key.trim() : editing ? undefined : '';
      await useModelSettingsStore.getState().saveEndpoint({ id: endpoint?.id, name, base_url: address, apiKey });
      notify.success(editing ? 'Endpoint saved' : 'Endpoint added');
      onDone();
    } catch (error) {
      notify.error(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  return (
    <form
      className="settings-endpoint-form"
      aria-label={editing ? `Edit ${endpoint.name}` : 'New custom endpoint'}
      onSubmit={(e) => {
        e.preventDefault();
        if (!busy && address.trim() !== '') void save();
      }}
    >
      <input
        aria-label="Name"
        placeholder="Name (e.g. LM Studio)"
        value={name}
        onChange={(e) => setName(e.target.value)}
      />
      <input
        aria-label="Base URL"
        placeholder="Base URL, e.g. http://localhost:1234/v1"
        spellCheck={false}
        value={address}
        onChange={(e) => setAddress(e.target.value)}
      />
      <input
        aria-label="API key"
        type="password"
        autoComplete="off"
        placeholder={editing ? 'New API key (blank keeps the saved one)' : 'API key (optional)'}
        value={key}
        onChange={(e) => setKey(e.target.value)}
      />
      {dropsKey && <p className="settings-warning">A new URL drops the saved key; paste it again if the endpoint needs one.</p>}
      <div className="settings-actions">
        <button type="submit" className="button-primary" disabled={busy || address.trim() === ''}>
          {editing ? 'Save' : 'Add endpoint'}
        </button>
        <button type="button" disabled={busy} onClick={onDone}>
          Cancel
        </button>
      </div>
    </form>
  );
}
