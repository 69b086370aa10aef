// The native updater and process restart, as the page calls them.
import { invoke, listen } from '../ipc';

/** A newer release that the last check found; `rid` names it for the install. */
export interface UpdateHandle {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  /** The release notes. */
  body: string | null;
}

export type DownloadEvent =
  | { event: 'started'; contentLength: number | null }
  | { event: 'progress'; chunkLength: number };

export const UPDATE_STARTED = 'update-started';
export const UPDATE_PROGRESS = 'update-progress';

/** Null when nothing newer is offered. */
export function checkUpdate(): Promise<UpdateHandle | null> {
  return invoke<UpdateHandle | null>('plugin:updater|check');
}

/**
 * Downloads, verifies and installs the update. The native side reports every event before it
 * answers, so the listeners are in place before the call and removed after it.
 */
export async function downloadAndInstall(
  update: UpdateHandle,
  onEvent: (event: DownloadEvent) => void,
): Promise<void> {
  const registrations = await Promise.allSettled([
    listen<{ contentLength: number | null }>(UPDATE_STARTED, ({ payload }) =>
      onEvent({ event: 'started', contentLength: payload.contentLength ?? null }),
    ),
    listen<{ chunkLength: number }>(UPDATE_PROGRESS, ({ payload }) =>
      onEvent({ event: 'progress', chunkLength: payload.chunkLength }),
    ),
  ]);
  const stops = registrations.flatMap((r) => (r.status === 'fulfilled' ? [r.value] : []));
  try {
    const refused = registrations.find((r) => r.status === 'rejected');
    if (refused) throw refused.reason;
    await invoke('plugin:updater|download_and_install', { rid: update.rid });
  } finally {
    await Promise.allSettled(stops.map((stop) => stop()));
  }
}

/** Starts the application again, in the file the install replaced. */
export function restartApp(): Promise<void> {
  return invoke<void>('plugin:process|restart');
}
