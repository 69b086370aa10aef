import { useEffect, useState } from 'react';
import { appVersion } from '../ipc';
import { installOffered, useUpdateStore } from './updateStore';
import './updates.css';

/** The "Updates" section of Settings: the running version, a manual check, the install. */
export function UpdatesSection() {
  const state = useUpdateStore();
  const { status, version, error, checkForUpdate, installUpdate } = state;
  const [running, setRunning] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    appVersion().then(
      (v) => live && setRunning(v),
      () => {}, // "…" stays
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <div className="updates-section">
      <p className="settings-hint">
        Vespra {running ?? '…'} checks for a new version each time it starts.
      </p>
      {installOffered(state) ? (
        <button type="button" className="button-primary" onClick={() => void installUpdate()}>
          Install {version} and restart
        </button>
      ) : (
        <button
          type="button"
          disabled={status === 'checking' || status === 'downloading'}
          onClick={() => void checkForUpdate()}
        >
          {status === 'checking' ? 'Checking…' : 'Check for updates'}
        </button>
      )}
      {status === 'up-to-date' && <p className="updates-note">You have the latest version.</p>}
      {status === 'downloading' && <p className="updates-note">Downloading {version}…</p>}
      {status === 'error' && (
        <p className="updates-note updates-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
