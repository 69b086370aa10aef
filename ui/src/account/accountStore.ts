import { create } from 'zustand';
import { invoke } from '../ipc';
import { errorText } from '../toast';
import { readCachedAccount, writeCachedAccount, type Account } from './accountCache';

/** The least time between two account checks that window focus starts. */
export const ACCOUNT_REFRESH_MIN_MS = 15_000;

export type AccountStatus = 'loading' | 'signingIn' | 'signedIn' | 'signedOut';

export interface AccountState {
  status: AccountStatus;
  account: Account | null;
  /** The last error's text, shown under the section; empty when there is none. */
  error: string;
  /** When the last account check started (ms since the epoch). */
  lastRefreshAt: number;

  /** The check at start; does nothing once the status is known. */
  init(): Promise<void>;
  signIn(): Promise<void>;
  /** The pending signIn ends with "Sign-in cancelled." and changes the state. */
  cancelSignIn(): Promise<void>;
  /** Rejects with the failure and leaves the state as it was. */
  signOut(): Promise<void>;
  refresh(force: boolean): Promise<void>;
  onFocus(): void;
}

// Who is signed in: the sync store, the sync scheduler and the shared-links section read `status`.
export const useAccountStore = create<AccountState>()((set, get) => ({
  status: 'loading',
  account: null,
  error: '',
  lastRefreshAt: 0,

  async init() {
    if (get().status === 'loading') await get().refresh(false);
  },

  async signIn() {
    set({ status: 'signingIn', error: '' });
    try {
      const account = await invoke<Account>('auth_sign_in');
      writeCachedAccount(account);
      set({ status: 'signedIn', account, lastRefreshAt: Date.now() });
    } catch (error) {
      set({ status: 'signedOut', account: null, error: errorText(error) });
    }
  },

  async cancelSignIn() {
    await invoke('auth_cancel_sign_in');
  },

  async signOut() {
    await invoke('auth_sign_out');
    writeCachedAccount(null);
    set({ status: 'signedOut', account: null, error: '' });
  },

  async refresh(force) {
    set({ lastRefreshAt: Date.now() });
    try {
      const account = await invoke<Account | null>('auth_account', { force });
      writeCachedAccount(account);
      if (account) set({ status: 'signedIn', account, error: '' });
      else set({ status: 'signedOut', account: null });
    } catch (error) {
      const text = errorText(error);
      if (get().status !== 'loading') {
        set({ error: text });
        return;
      }
      // The check at start: offline, the last known account still shows.
      const cached = readCachedAccount();
      if (cached) set({ status: 'signedIn', account: cached, error: text });
      else set({ status: 'signedOut', account: null, error: text });
    }
  },

  onFocus() {
    const { status, lastRefreshAt } = get();
    if (status === 'signedIn' && Date.now() - lastRefreshAt >= ACCOUNT_REFRESH_MIN_MS) void get().refresh(true);
  },
}));
