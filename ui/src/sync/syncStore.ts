import { create } from 'zustand';
import { useAccountStore } from '../account/accountStore';
import { libraryOpened } from '../app/libraryOpened';
import { getSetting, setSetting } from '../db';
import { invoke } from '../ipc';
import { useLibraryStore } from '../library/libraryStore';
import { errorText, notify } from '../toast';
import { conflictText, tooLargeText, type SyncStatus, type SyncSummary } from './syncText';

export const SYNC_DEBOUNCE_MS = 3_000;
export const SYNC_INTERVAL_MS = 300_000;
export const SYNC_FOCUS_MIN_MS = 30_000;
export const OFFLINE_PREFIX = "Can't reach";
const CONFLICT_TOAST_MS = 10_000;

/** The time of the last successful pass, across restarts; "" after a reset. */
export const SYNC_LAST_AT_KEY = 'sync_last_at';
/** The account the library's sync state belongs to; "" after a reset. */
export const SYNC_ACCOUNT_KEY = 'sync_account';

export interface SyncState {
  status: SyncStatus;
  /** The page's clock at the last successful pass. */
  lastSyncedAt: string | null;
  /** The last failure's text; emptied when a pass starts and by a reset. */
  error: string;
  /** Local changes waiting, as the core counts them. */
  pending: number;

  init(): Promise<void>;
  /** A pass now, or one more after the running one; settles when the passes asked for are over. */
  syncNow(): Promise<void>;
  /** A pass SYNC_DEBOUNCE_MS after the last call. */
  schedule(): void;
  refreshPending(): Promise<void>;
  /** Forgets all sync state after a sign-out; rejects when the core's reset fails. */
  reset(): Promise<void>;
}

let syncTimer: ReturnType<typeof setTimeout> | null = null;
let syncInFlight: Promise<void> | null = null;
let syncAgain = false;
let reloadGuard = false;
let tooLargeNoticeShown = false;

/** Whether sync may run: somebody is signed in. Read afresh on every call. */
export function syncAvailable(): boolean {
  const { status, account } = useAccountStore.getState();
  return status === 'signedIn' && account !== null;
}

/** True while the library reloads after a pull, so the scheduler takes it for no local edit. */
export function reloadingAfterPull(): boolean {
  return reloadGuard;
}

function clearTimer(): void {
  if (syncTimer !== null) {
    clearTimeout(syncTimer);
    syncTimer = null;
  }
}

const initial = { status: 'idle' as SyncStatus, lastSyncedAt: null, error: '', pending: 0 };

export const useSyncStore = create<SyncState>()((set, get) => {
  // The sync state belongs to one account. Another account's pass starts from a reset library,
  // so it never takes over the cursor and the synced marks of the one before.
  async function belongToSignedInAccount(): Promise<void> {
    const account = useAccountStore.getState().account;
    if (!account) return;
    const owner = await getSetting(SYNC_ACCOUNT_KEY);
    if (owner === account.id) return;
    if (owner !== '') {
      await invoke('sync_reset');
      await setSetting(SYNC_LAST_AT_KEY, '');
      tooLargeNoticeShown = false;
      set({ lastSyncedAt: null, error: '' });
      await get().refreshPending();
    }
    await setSetting(SYNC_ACCOUNT_KEY, account.id);
  }

  // One pass; it never fails towards its caller.
  async function runSyncPass(): Promise<void> {
    set({ status: 'syncing', error: '' });
    try {
      await libraryOpened;
      await belongToSignedInAccount();
      const summary = await invoke<SyncSummary>('sync_run');
      const at = new Date().toISOString();
      await setSetting(SYNC_LAST_AT_KEY, at);
      set({ status: 'idle', lastSyncedAt: at, pending: summary.pending });
      if (summary.pulled > 0) {
        reloadGuard = true;
        try {
          await useLibraryStore.getState().reload();
        } finally {
          reloadGuard = false;
        }
      }
      if (summary.conflicts > 0) notify.info(conflictText(summary.conflicts), { duration: CONFLICT_TOAST_MS });
      if (summary.tooLarge > 0 && !tooLargeNoticeShown) {
        tooLargeNoticeShown = true;
        notify.error(tooLargeText(summary.tooLarge));
      }
    } catch (error) {
      const message = errorText(error);
      const status: SyncStatus = message.startsWith(OFFLINE_PREFIX) ? 'offline' : 'error';
      set({ status, error: message });
      void get().refreshPending();
      if (status === 'error') void useAccountStore.getState().refresh(true);
    }
  }

  return {
    ...initial,

    async init() {
      await libraryOpened;
      const stored = await getSetting(SYNC_LAST_AT_KEY);
      set({ lastSyncedAt: stored === '' ? null : stored });
      await get().refreshPending();
    },

    syncNow() {
      if (!syncAvailable()) return Promise.resolve();
      clearTimer();
      if (syncInFlight) {
        syncAgain = true;
        return syncInFlight;
      }
      const loop = (async () => {
        try {
          do {
            syncAgain = false;
            await runSyncPass();
          } while (syncAgain && syncAvailable());
        } finally {
          syncInFlight = null;
        }
      })();
      syncInFlight = loop;
      return loop;
    },

    schedule() {
      clearTimer();
      syncTimer = setTimeout(() => {
        syncTimer = null;
        void get().syncNow();
      }, SYNC_DEBOUNCE_MS);
    },

    async refreshPending() {
      try {
        set({ pending: await invoke<number>('sync_pending') });
      } catch {
        // The count keeps its value.
      }
    },

    async reset() {
      clearTimer();
      if (syncInFlight) await syncInFlight;
      await invoke('sync_reset');
      await setSetting(SYNC_LAST_AT_KEY, '');
      await setSetting(SYNC_ACCOUNT_KEY, '');
      tooLargeNoticeShown = false;
      set({ status: 'idle', lastSyncedAt: null, error: '' });
      await get().refreshPending();
    },
  };
});

/** Drops a pass that `schedule` asked for and that has not started. */
export function cancelScheduledSync(): void {
  clearTimer();
}

/** The palette's "Sync now". */
export function syncNow(): Promise<void> {
  return useSyncStore.getState().syncNow();
}

/** Settles when the passes running now are over. */
export function whenPassesEnd(): Promise<void> {
  return syncInFlight ?? Promise.resolve();
}

/** Back to the state of a fresh page (tests). */
export function resetSyncStore(): void {
  clearTimer();
  syncInFlight = null;
  syncAgain = false;
  reloadGuard = false;
  tooLargeNoticeShown = false;
  useSyncStore.setState(initial);
}
