import { useEffect, useRef } from 'react';
import { useAccountStore } from '../account/accountStore';
import { onCloseRequested } from '../ipc';
import { useLibraryStore } from '../library/libraryStore';
import { useModelSettingsStore } from '../models/modelSettingsStore';
import { startSyncScheduler } from '../sync/syncScheduler';
import { errorText, notify } from '../toast';
import { useUpdateStore } from '../updates';
import { afterPaintOrSoon } from '../util/afterPaint';
import { markLibraryOpened } from './libraryOpened';
import { confirmDiscard } from './unsavedChanges';

/** What the page starts, in order; the later stores take their places here. */
export interface StartSteps {
  /** ModelSettingsStore.init; the library load waits for it. */
  initModelSettings(): Promise<void>;
  loadLibrary(): Promise<void>;
  /** AccountStore.init, and its onFocus on every window focus. */
  initAccount(): void;
  onWindowFocus(): void;
  /** Returns the scheduler's stop function. */
  startSyncScheduler(): () => void;
  /** UpdateStore.checkForUpdate, silent. */
  checkForUpdate(): void;
}

// The empty steps hold the places of stores that don't exist yet; each fills its own.
export const START_STEPS: Readonly<StartSteps> = Object.freeze({
  initModelSettings: () => useModelSettingsStore.getState().init(),
  loadLibrary: () => useLibraryStore.getState().load(),
  initAccount: () => void useAccountStore.getState().init(),
  onWindowFocus: () => useAccountStore.getState().onFocus(),
  startSyncScheduler: () => startSyncScheduler(),
  checkForUpdate: () => void useUpdateStore.getState().checkForUpdate({ silent: true }),
});

export const LIBRARY_OPEN_FAILED = 'Could not open the library: ';

/** Model settings, then the library; a failure of either stays on screen until dismissed. */
export async function openLibrary(steps: StartSteps): Promise<void> {
  try {
    await steps.initModelSettings();
    await steps.loadLibrary();
  } catch (error) {
    notify.error(LIBRARY_OPEN_FAILED + errorText(error), { duration: 0 });
  } finally {
    markLibraryOpened();
  }
}

async function allowClose(): Promise<boolean> {
  try {
    return await confirmDiscard();
  } catch (error) {
    // A guard that can't ask must not keep the window open forever.
    console.error('The close guard failed; closing anyway.', error);
    return true;
  }
}

/** Asks about unsaved edits on every close request of the window; returns the remover. */
export function guardWindowClose(): () => void {
  const registration = onCloseRequested(allowClose);
  registration.catch((error) =>
    console.error("The close guard isn't installed; closing won't ask about unsaved edits.", error),
  );
  return () => {
    registration.then((unlisten) => unlisten()).catch(() => {});
  };
}

// A window that starts hidden draws no frame; its start waits this long at most.
const START_AT_THE_LATEST_MS = 250;

/**
 * Runs the start-up once per page; listeners and the scheduler end with the root. The steps begin
 * once the first frame is drawn: that frame shows none of what they load.
 */
export function useStartup(steps: StartSteps): void {
  const started = useRef(false);
  useEffect(() => {
    let stopSync: (() => void) | undefined;
    const stopCloseGuard = guardWindowClose();
    const onFocus = () => steps.onWindowFocus();
    window.addEventListener('focus', onFocus);
    const cancelStart = afterPaintOrSoon(() => {
      const once = !started.current;
      started.current = true;
      if (once) void openLibrary(steps);
      if (once) steps.initAccount();
      stopSync = steps.startSyncScheduler();
      if (once) steps.checkForUpdate();
    }, START_AT_THE_LATEST_MS);
    return () => {
      cancelStart();
      stopCloseGuard();
      window.removeEventListener('focus', onFocus);
      stopSync?.();
    };
  }, [steps]);
}
