// AccountStore against the real native side (the stdio test host) and the fake account service.
// Every test of the credential entry lives in this one file, so no other file races it for the
// entry; the hosts share the session's keyring.
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  startAccountService,
  type AccountService,
} from '../../../tests/fakes/account_service.mjs';
import { hostExecutable, startHost, useHostTransport, type TestHost } from '../test/host';
import { ACCOUNT_CACHE_KEY, type Account } from './accountCache';
import { ACCOUNT_REFRESH_MIN_MS, useAccountStore, type AccountState } from './accountStore';

const ADA: Account = { id: 'acct-1', email: 'ada@example.com', name: 'Ada Lovelace' };
const OTHER: Account = { id: 'acct-0', email: 'old@example.com', name: null };
const OFFLINE = "Can't reach Holvik. Check your connection and try again.";
// The page's clock stands still at this moment; the fake's tokens are issued on it too, so it
// stays near the native side's clock.
const NOW = Math.floor(Date.now() / 1000) * 1000;

const cached = (): unknown => JSON.parse(localStorage.getItem(ACCOUNT_CACHE_KEY) ?? 'null');
const state = () => useAccountStore.getState();

describe.skipIf(!hostExecutable() || !process.env.DBUS_SESSION_BUS_ADDRESS)('AccountStore', () => {
  let fake: AccountService;
  const hosts = {} as Record<'online' | 'waiting' | 'offline' | 'noKeyring', TestHost>;
  const logDir = mkdtempSync(join(tmpdir(), 'vespra-account-'));
  const openerLog = join(logDir, 'opened.txt');
  const opened = () => (existsSync(openerLog) ? readFileSync(openerLog, 'utf8').split('\n').filter(Boolean) : []);
  let unplug: (() => void) | undefined;
  const use = (host: TestHost) => {
    unplug?.();
    unplug = useHostTransport(host);
  };

  beforeAll(async () => {
    fake = await startAccountService();
    const services = { VESPRA_TEST_CORE_URL: fake.origin, VESPRA_TEST_API_URL: fake.origin };
    const unreachable = 'http://127.0.0.1:1';
    [hosts.online, hosts.waiting, hosts.offline, hosts.noKeyring] = await Promise.all([
      // Its browser agrees at once; the other one's is never answered.
      startHost({ env: { ...services, VESPRA_TEST_BROWSER: 'follow' } }),
      startHost({ env: { ...services, VESPRA_TEST_OPENER_LOG: openerLog } }),
      startHost({ env: { VESPRA_TEST_CORE_URL: unreachable, VESPRA_TEST_API_URL: unreachable } }),
      startHost({ env: { ...services, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus' } }),
    ]);
  });
  afterAll(async () => {
    unplug?.();
    await Promise.all(Object.values(hosts).map((h) => h?.close()));
    await fake?.close();
    rmSync(logDir, { recursive: true, force: true });
  });

  beforeEach(async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW);
    localStorage.clear();
    fake.authorizeError = null;
    await hosts.online.invoke('auth_sign_out');
    fake.requests.length = 0;
    useAccountStore.setState(useAccountStore.getInitialState(), true);
  });
  afterEach(() => vi.useRealTimers());

  const signedInBefore = () => hosts.online.invoke('auth_sign_in');

  interface Case {
    name: string;
    host: keyof typeof hosts;
    signedIn?: boolean; // a refresh token is stored
    cache?: Account;
    start?: Partial<AccountState>;
    before?: () => void;
    act: (s: AccountState) => Promise<unknown>;
    rejects?: boolean;
    expected: Pick<AccountState, 'status' | 'account' | 'error'>;
    refreshedAt?: number;
    cacheAfter: Account | null;
  }

  const cases: Case[] = [
    {
      name: 'init without a stored sign-in',
      host: 'online',
      act: (s) => s.init(),
      expected: { status: 'signedOut', account: null, error: '' },
      refreshedAt: NOW,
      cacheAfter: null,
    },
    {
      name: 'init with a stored sign-in',
      host: 'online',
      signedIn: true,
      act: (s) => s.init(),
      expected: { status: 'signedIn', account: ADA, error: '' },
      refreshedAt: NOW,
      cacheAfter: ADA,
    },
    {
      name: 'init offline with a cached account',
      host: 'offline',
      signedIn: true,
      cache: OTHER,
      act: (s) => s.init(),
      expected: { status: 'signedIn', account: OTHER, error: OFFLINE },
      cacheAfter: OTHER,
    },
    {
      name: 'init offline without a cached account',
      host: 'offline',
      signedIn: true,
      act: (s) => s.init(),
      expected: { status: 'signedOut', account: null, error: OFFLINE },
      cacheAfter: null,
    },
    {
      name: 'init once the state is known',
      host: 'online',
      signedIn: true,
      start: { status: 'signedOut', error: 'earlier' },
      act: (s) => s.init(),
      expected: { status: 'signedOut', account: null, error: 'earlier' },
      refreshedAt: 0,
      cacheAfter: null,
    },
    {
      name: 'signIn',
      host: 'online',
      start: { status: 'signedOut', error: 'earlier' },
      act: (s) => s.signIn(),
      expected: { status: 'signedIn', account: ADA, error: '' },
      refreshedAt: NOW,
      cacheAfter: ADA,
    },
    {
      name: 'signIn refused in the browser',
      host: 'online',
      cache: OTHER,
      start: { status: 'signedOut' },
      before: () => (fake.authorizeError = { error: 'access_denied' }),
      act: (s) => s.signIn(),
      expected: { status: 'signedOut', account: null, error: 'Sign-in was cancelled (access_denied).' },
      cacheAfter: OTHER,
    },
    {
      name: 'refresh answered null',
      host: 'online',
      cache: ADA,
      start: { status: 'signedIn', account: ADA, error: 'kept' },
      act: (s) => s.refresh(true),
      expected: { status: 'signedOut', account: null, error: 'kept' },
      refreshedAt: NOW,
      cacheAfter: null,
    },
    {
      name: 'refresh failing after start',
      host: 'online',
      signedIn: true,
      cache: ADA,
      start: { status: 'signedIn', account: OTHER },
      before: () => fake.script('me', { status: 500 }),
      act: (s) => s.refresh(false),
      expected: { status: 'signedIn', account: OTHER, error: 'Vespra server error (HTTP 500)' },
      refreshedAt: NOW,
      cacheAfter: ADA,
    },
    {
      name: 'refresh with an account',
      host: 'online',
      signedIn: true,
      start: { status: 'signedIn', account: OTHER, error: 'earlier' },
      act: (s) => s.refresh(true),
      expected: { status: 'signedIn', account: ADA, error: '' },
      refreshedAt: NOW,
      cacheAfter: ADA,
    },
    {
      name: 'signOut',
      host: 'online',
      signedIn: true,
      cache: ADA,
      start: { status: 'signedIn', account: ADA, error: 'earlier' },
      act: (s) => s.signOut(),
      expected: { status: 'signedOut', account: null, error: '' },
      cacheAfter: null,
    },
    {
      name: 'signOut failing',
      host: 'noKeyring',
      cache: ADA,
      start: { status: 'signedIn', account: ADA, error: '' },
      act: (s) => s.signOut(),
      rejects: true,
      expected: { status: 'signedIn', account: ADA, error: '' },
      cacheAfter: ADA,
    },
  ];

  it.each(cases)('$name', async (c) => {
    if (c.signedIn) await signedInBefore();
    if (c.cache) localStorage.setItem(ACCOUNT_CACHE_KEY, JSON.stringify(c.cache));
    useAccountStore.setState({ ...useAccountStore.getInitialState(), ...c.start }, true);
    c.before?.();
    use(hosts[c.host]);
    const done = c.act(state());
    if (c.rejects) await expect(done).rejects.toMatch(/keychain/i);
    else await done;
    const { status, account, error, lastRefreshAt } = state();
    expect({ status, account, error }).toEqual(c.expected);
    if (c.refreshedAt !== undefined) expect(lastRefreshAt).toBe(c.refreshedAt);
    expect(cached()).toEqual(c.cacheAfter);
  });

  it('keeps the account fields in their order', async () => {
    use(hosts.online);
    await state().signIn();
    expect(JSON.stringify(state().account)).toBe(
      '{"id":"acct-1","email":"ada@example.com","name":"Ada Lovelace"}',
    );
  });

  it('Cancel ends the pending sign-in with its sentence', async () => {
    use(hosts.waiting);
    const before = opened().length;
    const signingIn = state().signIn();
    expect(state()).toMatchObject({ status: 'signingIn', error: '' });
    // The sign-in counts cancels from before it opens the browser.
    while (opened().length === before) await sleep(10);
    await state().cancelSignIn();
    await signingIn;
    expect(state()).toMatchObject({ status: 'signedOut', account: null, error: 'Sign-in cancelled.' });
  });

  it('checks again on focus at most once per 15 seconds, only while signed in', async () => {
    use(hosts.online);
    const checks = () => fake.routeRequests('me').length;
    state().onFocus(); // still loading: nothing
    await state().signIn();
    expect(state().lastRefreshAt).toBe(NOW);
    const afterSignIn = checks();

    vi.setSystemTime(NOW + 10_000);
    state().onFocus();
    vi.setSystemTime(NOW + ACCOUNT_REFRESH_MIN_MS - 1);
    state().onFocus();
    expect(state().lastRefreshAt).toBe(NOW);

    vi.setSystemTime(NOW + ACCOUNT_REFRESH_MIN_MS);
    const renewals = fake.routeRequests('refresh').length;
    state().onFocus();
    expect(state().lastRefreshAt).toBe(NOW + ACCOUNT_REFRESH_MIN_MS);
    await vi.waitFor(() => expect(checks()).toBe(afterSignIn + 1));
    expect(fake.routeRequests('refresh').length).toBe(renewals + 1); // forced

    await state().signOut();
    vi.setSystemTime(NOW + 60_000);
    state().onFocus();
    expect(state().lastRefreshAt).toBe(NOW + ACCOUNT_REFRESH_MIN_MS);
  });
});
