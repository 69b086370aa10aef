import { listen } from './events';
import { invoke } from './invoke';
import type { UnlistenFn } from './types';

export const CLOSE_REQUESTED = 'vespra://close-requested';

/**
 * Asks `handler` on every close request of the window; the window is destroyed only when it
 * answers true. A handler that throws keeps the window open, so nothing unsaved is lost silently.
 */
export function onCloseRequested(handler: () => Promise<boolean> | boolean): Promise<UnlistenFn> {
  return listen(CLOSE_REQUESTED, async () => {
    let close: boolean;
    try {
      close = await handler();
    } catch (error) {
      console.error('The close request handler failed; the window stays open.', error);
      return;
    }
    if (close === true) await invoke('plugin:window|destroy');
  });
}

/** The application's version text, e.g. "0.7.0". */
export function appVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}
