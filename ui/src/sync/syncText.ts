// The sync texts the page shows, and the indicator's look: pure, so they are tested alone.

export type SyncStatus = 'idle' | 'syncing' | 'offline' | 'error';
export type SyncTone = 'ok' | 'busy' | 'warn' | 'bad';

/** What the core's sync_run answers. */
export interface SyncSummary {
  pushed: number;
  pulled: number;
  conflicts: number;
  tooLarge: number;
  pending: number;
}

/** "1 change waiting", "3 changes waiting". */
export function changesWaiting(n: number): string {
  return `${n} change${n === 1 ? '' : 's'} waiting`;
}

/** The age of the last sync as the indicator says it; `now` in milliseconds. */
export function syncAge(time: string, now: number): string {
  const then = new Date(time).getTime();
  const s = Math.max(0, Math.round((now - then) / 1000));
  if (s < 45) return 'just now';
  const m = Math.round(s / 60);
  if (m < 60) return `${m} min ago`;
  const h = Math.round(m / 60);
  if (h < 24) return `${h} h ago`;
  return new Date(then).toLocaleDateString();
}

export interface IndicatorState {
  status: SyncStatus;
  pending: number;
  lastSyncedAt: string | null;
}

/** The indicator's label and tone: the first rule that applies. */
export function indicatorLook({ status, pending, lastSyncedAt }: IndicatorState, now: number): {
  label: string;
  tone: SyncTone;
} {
  if (status === 'syncing') return { label: 'Syncing…', tone: 'busy' };
  if (status === 'offline')
    return { label: pending > 0 ? `Offline · ${changesWaiting(pending)}` : 'Offline', tone: 'warn' };
  if (status === 'error') return { label: 'Sync failed · retry', tone: 'bad' };
  if (pending > 0) return { label: changesWaiting(pending), tone: 'busy' };
  if (lastSyncedAt) return { label: `Synced ${syncAge(lastSyncedAt, now)}`, tone: 'ok' };
  return { label: 'Not synced yet', tone: 'warn' };
}

/** The toast after local edits lost to newer ones from another device. */
export function conflictText(conflicts: number): string {
  const one = conflicts === 1;
  return (
    `${one ? 'An edit' : `${conflicts} edits`} made here lost to a newer one from another device. ` +
    `${one ? 'It is' : 'They are'} in the prompt's version history.`
  );
}

/** The toast about prompts too long to sync. */
export function tooLargeText(count: number): string {
  return `${count}${count === 1 ? ' prompt is' : ' prompts are'} over 1,000,000 characters and stay on this device only.`;
}

/** The sync row's button. */
export function syncButtonText(status: SyncStatus): string {
  if (status === 'syncing') return 'Syncing…';
  return status === 'error' || status === 'offline' ? 'Retry sync' : 'Sync now';
}

/** The sync row's hint. */
export function syncRowHint(lastSyncedAt: string | null, pending: number): string {
  let text = lastSyncedAt ? `Last synced ${new Date(lastSyncedAt).toLocaleString()}` : 'Not synced yet';
  if (pending > 0) text += ` · ${changesWaiting(pending)}`;
  return `${text} · syncs automatically`;
}
