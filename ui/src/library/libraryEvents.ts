/** Asks the library's folder panel to open the new-folder box. */
export const NEW_FOLDER_EVENT = 'vespra:new-folder';
/** Asks the library's prompt list to focus its search box. */
export const FOCUS_SEARCH_EVENT = 'vespra:focus-search';

/** Dispatches the event on the window after a zero-delay timer, once a view just navigated to listens. */
export function dispatchSoon(name: string): void {
  setTimeout(() => window.dispatchEvent(new Event(name)), 0);
}
