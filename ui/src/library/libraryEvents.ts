import { useEffect, useRef } from 'react';

/** Asks the library's folder panel to open the new-folder box. */
export const NEW_FOLDER_EVENT = 'vespra:new-folder';
/** Asks the library's prompt list to focus its search box. */
export const FOCUS_SEARCH_EVENT = 'vespra:focus-search';

// The router renders a new page as a transition, which can end after a zero-delay timer: a
// request that finds no view listening waits here for the view to mount.
const listeners = new Map<string, number>();
const waiting = new Set<string>();

/** Dispatches the event on the window after a zero-delay timer, once a view just navigated to listens. */
export function dispatchSoon(name: string): void {
  setTimeout(() => {
    if (!listeners.get(name)) waiting.add(name);
    window.dispatchEvent(new Event(name));
  }, 0);
}

/** Calls `handler` on each such window event, and at once for one that came before the view. */
export function useWindowRequest(name: string, handler: () => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    const onEvent = () => latest.current();
    window.addEventListener(name, onEvent);
    listeners.set(name, (listeners.get(name) ?? 0) + 1);
    if (waiting.delete(name)) onEvent();
    return () => {
      window.removeEventListener(name, onEvent);
      listeners.set(name, (listeners.get(name) ?? 1) - 1);
    };
  }, [name]);
}
