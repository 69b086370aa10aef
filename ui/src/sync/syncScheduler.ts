import { useAccountStore } from '../account/accountStore';
import { useLibraryStore } from '../library/libraryStore';
import {
  cancelScheduledSync,
  reloadingAfterPull,
  SYNC_FOCUS_MIN_MS,
  SYNC_INTERVAL_MS,
  syncAvailable,
  useSyncStore,
} from './syncStore';

/**
 * Runs passes at start, on sign-in, a few seconds after library edits, every five minutes and on
 * window focus. Returns the stop function.
 */
export function startSyncScheduler(): () => void {
  const store = () => useSyncStore.getState();
  void store().init();
  let lastFocusSync = 0;

  // The library's lists are new objects on every change; the reload after a pull is no edit.
  const stopLibrary = useLibraryStore.subscribe((state, previous) => {
    if (state.prompts === previous.prompts && state.folders === previous.folders) return;
    if (reloadingAfterPull()) return;
    void store().refreshPending();
    if (syncAvailable()) store().schedule();
  });

  let available = syncAvailable();
  const stopAccount = useAccountStore.subscribe(() => {
    const now = syncAvailable();
    if (now && !available) void store().syncNow();
    available = now;
  });

  const interval = setInterval(() => void store().syncNow(), SYNC_INTERVAL_MS);

  const onFocus = () => {
    const now = Date.now();
    if (now - lastFocusSync < SYNC_FOCUS_MIN_MS) return;
    lastFocusSync = now;
    void store().syncNow();
  };
  window.addEventListener('focus', onFocus);

  if (syncAvailable()) void store().syncNow();

  return () => {
    stopLibrary();
    stopAccount();
    clearInterval(interval);
    window.removeEventListener('focus', onFocus);
    cancelScheduledSync();
  };
}
