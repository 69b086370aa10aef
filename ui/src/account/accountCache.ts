// The last known account, kept in local storage so the page can show it at start while offline.

export const ACCOUNT_CACHE_KEY = 'vespra-account';

/** The signed-in account as the native side answers it. */
export interface Account {
  id: string;
  email: string | null;
  name: string | null;
}

/** The cached account; none when the entry is missing, not JSON, or has no text `id`. */
export function readCachedAccount(): Account | null {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(ACCOUNT_CACHE_KEY) ?? 'null');
    if (typeof value === 'object' && value !== null && typeof (value as { id?: unknown }).id === 'string')
      return value as Account;
  } catch {
    // A corrupt entry reads as none.
  }
  return null;
}

/** Stores the account, or removes the entry for null; storage errors are ignored. */
export function writeCachedAccount(account: Account | null): void {
  try {
    if (account) localStorage.setItem(ACCOUNT_CACHE_KEY, JSON.stringify(account));
    else localStorage.removeItem(ACCOUNT_CACHE_KEY);
  } catch {
    // A full or unavailable storage only costs the offline start its account.
  }
}
