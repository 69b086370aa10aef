import { useEffect, useReducer } from 'react';
import { useAccountStore } from '../account/accountStore';
import { useSyncStore } from './syncStore';
import { indicatorLook } from './syncText';
import './sync.css';

/** The indicator redraws this often, so its age text stays current. */
export const INDICATOR_REDRAW_MS = 30_000;

/** The sync status line at the foot of the sidebar; a click syncs. Shown only while signed in. */
export function SyncIndicator() {
  const available = useAccountStore((s) => s.status === 'signedIn' && s.account !== null);
  const status = useSyncStore((s) => s.status);
  const lastSyncedAt = useSyncStore((s) => s.lastSyncedAt);
  const pending = useSyncStore((s) => s.pending);
  const error = useSyncStore((s) => s.error);
  const syncNow = useSyncStore((s) => s.syncNow);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const timer = setInterval(redraw, INDICATOR_REDRAW_MS);
    return () => clearInterval(timer);
  }, []);

  if (!available) return null;
  const { label, tone } = indicatorLook({ status, pending, lastSyncedAt }, Date.now());
  return (
    <button
      type="button"
      className={`sync-indicator sync-indicator-${tone}`}
      disabled={status === 'syncing'}
      title={error || 'Sync now'}
      onClick={() => void syncNow()}
    >
      <span className="sync-indicator-dot" aria-hidden="true" />
      <span className="sync-indicator-label">{label}</span>
    </button>
  );
}
