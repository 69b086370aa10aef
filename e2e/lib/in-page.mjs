// Runs code inside the page, where the page's own modules are reachable through window.__vespra
// (registerDirtyCheck, libraryStore, libraryDb), and the library's SQL through the command channel.
import { invoke } from './page.mjs';
import { waitFor } from './wait.mjs';

export const LIBRARY_DB = 'sqlite:vespra.db';

// `body` is the body of an async function of `args`; resolves to its result, rejects with the
// message of what it threw. Results cross WebDriver as JSON.
export async function inPage(session, body, ...args) {
  const result = await session.executeAsync(
    `const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    const vespra = window.__vespra;
    (async (...args) => { ${body} })(...args).then(
      (value) => done({ value: value === undefined ? null : value }),
      (e) => done({ error: String(e && e.message !== undefined ? e.message : e) }));`,
    ...args,
  );
  if (result && 'error' in result) throw new Error(result.error);
  return result.value;
}

// One statement of the library through the page's SQL command, as the page's own code sends it.
export function sqlSelect(session, query, values = []) {
  return invoke(session, 'plugin:sql|select', { db: LIBRARY_DB, query, values });
}

export function sqlExecute(session, query, values = []) {
  return invoke(session, 'plugin:sql|execute', { db: LIBRARY_DB, query, values });
}

// Waits until the library store has finished its first load (the start-up chain's last step).
export function waitForLibraryLoad(session) {
  return waitFor(
    () => session.execute('return (window.__vespra?.libraryStore.getState().prompts.length ?? 0) > 0'),
    { what: 'the library store to load' },
  );
}
