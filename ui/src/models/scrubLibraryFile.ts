import { openLibraryDb } from '../db';

const CHECKPOINT_TRIES = 5;

/**
 * Rewrites the library file so that deleted rows leave no bytes behind, then moves the rewrite
 * out of the write-ahead log and empties it. VACUUM is used because a `secure_delete` pragma sent
 * from the page would land on whichever pooled connection takes it, not on the one that deletes.
 */
export async function scrubLibraryFile(): Promise<void> {
  const db = await openLibraryDb();
  await db.execute('VACUUM');
  for (let attempt = 1; ; attempt++) {
    const [row] = await db.select<{ busy?: unknown }>('PRAGMA wal_checkpoint(TRUNCATE)');
    if (Number(row?.busy ?? 0) === 0) return;
    // A reader on another connection held the log; it lets go within its statement.
    if (attempt === CHECKPOINT_TRIES) throw new Error('The library file is busy; its log could not be emptied.');
  }
}
