import { useSyncStore } from './syncStore';
import { syncButtonText, syncRowHint } from './syncText';
import './sync.css';

/** The account section's sync row: a button that syncs, when it last did, and its last failure. */
export function SyncRow() {
  const status = useSyncStore((s) => s.status);
  const lastSyncedAt = useSyncStore((s) => s.lastSyncedAt);
  const pending = useSyncStore((s) => s.pending);
  const error = useSyncStore((s) => s.error);
  const syncNow = useSyncStore((s) => s.syncNow);
  return (
    <>
      <div className="account-row sync-row">
        <button
          type="button"
          className="api-key-save"
          disabled={status === 'syncing'}
          onClick={() => void syncNow()}
        >
          {syncButtonText(status)}
        </button>
        <span className="settings-hint">{syncRowHint(lastSyncedAt, pending)}</span>
      </div>
      {error !== '' && (
        <p className="settings-hint sync-row-error" role="alert">
          {error}
        </p>
      )}
    </>
  );
}
