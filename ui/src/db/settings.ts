import { openLibraryDb } from './openLibraryDb';

/** The stored text, or "" when the key has no row (never null). */
export async function getSetting(key: string): Promise<string> {
  const db = await openLibraryDb();
  const rows = await db.select<{ value?: unknown }>('SELECT value FROM settings WHERE key=?', [key]);
  const value = rows[0]?.value;
  return value == null ? '' : String(value);
}

/** True when any of `keys` has a row, whatever its text. */
export async function anySetting(keys: readonly string[]): Promise<boolean> {
  if (keys.length === 0) return false;
  const db = await openLibraryDb();
  const marks = keys.map(() => '?').join(', ');
  const rows = await db.select(`SELECT 1 FROM settings WHERE key IN (${marks}) LIMIT 1`, [...keys]);
  return rows.length > 0;
}

export async function setSetting(key: string, value: string): Promise<void> {
  const db = await openLibraryDb();
  await db.execute('INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)', [key, value]);
}

export async function deleteSetting(key: string): Promise<void> {
  const db = await openLibraryDb();
  await db.execute('DELETE FROM settings WHERE key=?', [key]);
}

export const SettingsDb = { getSetting, setSetting, deleteSetting };
