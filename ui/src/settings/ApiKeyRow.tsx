import { useId, useState } from 'react';
import { useModelSettingsStore } from '../models/modelSettingsStore';
import { askConfirm, errorText, notify } from '../toast';

export interface ApiKeyRowProps {
  label: string;
  provider: string;
  placeholder: string;
}

// Keys are write-only: the row sends what is typed and only ever learns whether a key is stored.
export function ApiKeyRow({ label, provider, placeholder }: ApiKeyRowProps) {
  const present = useModelSettingsStore((s) => s.hasKey(provider));
  const [typed, setTyped] = useState('');
  const [busy, setBusy] = useState(false);
  const inputId = useId();

  const save = async (value: string) => {
    setBusy(true);
    try {
      await useModelSettingsStore.getState().setApiKey(provider, value);
      setTyped('');
      notify.success(value.trim() === '' ? `${label} key removed` : `${label} key saved to your keychain`);
    } catch (error) {
      notify.error(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  const remove = async () => {
    const yes = await askConfirm({ title: `Remove the ${label} key?`, confirmLabel: 'Remove', danger: true });
    if (yes) await save('');
  };

  return (
    <div className="settings-key-row">
      <label htmlFor={inputId} className="settings-key-label">
        {label}
      </label>
      <div className="settings-key-field">
        <input
          id={inputId}
          type="password"
          autoComplete="off"
          spellCheck={false}
          value={typed}
          placeholder={present ? 'Saved. Paste a new key to replace it' : placeholder}
          onChange={(e) => setTyped(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && typed.trim() !== '' && !busy) void save(typed);
          }}
        />
        <button type="button" disabled={busy || typed.trim() === ''} onClick={() => void save(typed)}>
          Save
        </button>
        {present && (
          <button type="button" className="settings-danger" disabled={busy} onClick={() => void remove()}>
            Remove
          </button>
        )}
      </div>
      <p className={present ? 'settings-status set' : 'settings-status'}>
        {present ? '✓ Saved in your OS keychain' : 'Not set'}
      </p>
    </div>
  );
}
