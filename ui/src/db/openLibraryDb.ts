import { onceUntilFailure } from '../util/onceUntilFailure';
import { Database } from './database';

export const LIBRARY_CONNECTION = 'sqlite:vespra.db';
export const FOREIGN_KEYS_OFF = 'SQLite foreign keys are OFF; deletes will not cascade';

async function loadChecked(connection: string): Promise<Database> {
  const db = await Database.load(connection);
  const rows = await db.select<{ foreign_keys?: unknown }>('PRAGMA foreign_keys');
  // Only a warning: the page still works, but deletes would leave orphans behind.
  if (rows[0]?.foreign_keys !== 1) console.error(FOREIGN_KEYS_OFF);
  return db;
}

/**
 * Makes an opener that shares one pending or finished load among all callers and forgets a
 * failed one, so the next call loads again.
 */
export function createLibraryDbOpener(connection = LIBRARY_CONNECTION): () => Promise<Database> {
  return onceUntilFailure(() => loadChecked(connection));
}

/** The page's one handle on the library; opened by the first call. */
export const openLibraryDb: () => Promise<Database> = createLibraryDbOpener();
