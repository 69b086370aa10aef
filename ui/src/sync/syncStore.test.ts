// SyncStore and its scheduler against the real native side (the stdio test host) and the fake sync
// service, on the page's clock made of fake timers. The hosts keep their sign-in in keyrings of
// their own, so this file shares no credential entry with the other page tests.
import { act } from '@testing-library/react';
import { setTimeout as realSleep } from 'node:timers/promises';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startSyncService, type SyncService } from '../../../tests/fakes/sync_service.mjs';
import { useAccountStore } from '../account/accountStore';
import { markLibraryOpened } from '../app/libraryOpened';
import { getSetting, insertPrompt, newId, nowIso, setSetting, updatePrompt, type PromptRow } from '../db';
import { samplePrompt } from '../db/testRows';
import { setTransport, type IpcMessage } from '../ipc';
import { useLibraryStore } from '../library/libraryStore';
import { hostExecutable, startHost, type TestHost } from '../test/host';
import { useToastStore } from '../toast';
import { startSyncScheduler } from './syncScheduler';
import {
  resetSyncStore,
  SYNC_ACCOUNT_KEY,
  SYNC_DEBOUNCE_MS,
  SYNC_FOCUS_MIN_MS,
  useSyncStore,
  whenPassesEnd,
} from './syncStore';

const ADA = { id: 'acct-1', email: 'ada@example.com', name: 'Ada Lovelace' };
const OFFLINE = "Can't reach Holvik. Check your connection and try again.";
// The page's clock; the host's messages and fetch keep the real one.
const FAKE_CLOCK: Parameters<typeof vi.useFakeTimers>[0] = {
  toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
};

const sync = () => useSyncStore.getState();
const signIn = () => act(() => useAccountStore.setState({ status: 'signedIn', account: ADA }));
const signOut = () => act(() => useAccountStore.setState({ status: 'signedOut', account: null }));

// Waits in real time (the page's clock is fake) until `ready` holds.
async function until(ready: () => boolean, what: string): Promise<void> {
  for (let i = 0; i < 500; i++) {
    if (ready()) return;
    await realSleep(10);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// A new prompt row, stamped now.
function prompt(content: string): PromptRow {
  const at = nowIso();
  return samplePrompt(newId(), { title: 'Synced', content, created_at: at, updated_at: at });
}

// The record another computer pushes for a prompt row, changed at `modifiedAt`.
function pushedRecord(row: PromptRow, content: string, modifiedAt: string) {
  return {
    id: row.id,
    title: row.title,
    content,
    description: '',
    folderId: null,
    tags: [],
    isFavorite: false,
    useCount: 0,
    lastUsedAt: null,
    createdAt: row.created_at,
    updatedAt: modifiedAt,
    modifiedAt,
    deletedAt: null,
  };
}

describe.skipIf(!hostExecutable())('SyncStore and its scheduler', () => {
  let fake: SyncService;
  let unreachable: SyncService; // the offline host's services, closed once it has signed in
  let host: TestHost;
  let offlineHost: TestHost;
  let calls: string[] = []; // commands the page sent, in order
  let refuse: Record<string, string> = {}; // commands that fail with this text
  const plug = (target: TestHost) =>
    setTransport(async (message: IpcMessage) => {
      calls.push(message.cmd);
      if (refuse[message.cmd]) return JSON.stringify({ ok: false, error: refuse[message.cmd] });
      return JSON.stringify(await target.call(message));
    });
  const count = (cmd: string) => calls.filter((c) => c === cmd).length;
  let stop: (() => void) | undefined;

  // What another computer of the same account pushes (with the real clock).
  async function otherComputerPushes(body: Record<string, unknown>): Promise<void> {
    const renewed = await fetch(`${fake.origin}/api/auth/refresh`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ refreshToken: fake.issueRefreshToken() }),
    });
    const { accessToken } = (await renewed.json()) as { accessToken: string };
    const pushed = await fetch(`${fake.origin}/api/sync/push`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', authorization: `Bearer ${accessToken}` },
      body: JSON.stringify({ folders: [], prompts: [], versions: [], deleted: [], ...body }),
    });
    expect(pushed.status).toBe(200);
  }

  // Prompts edited here whose newer texts another computer has pushed meanwhile.
  async function conflictsOn(count: number): Promise<void> {
    const rows = Array.from({ length: count }, (_, i) => prompt(`mine ${i}`));
    for (const row of rows) await insertPrompt(row);
    await sync().syncNow();
    const later = '2099-01-01T00:00:00.000Z';
    await otherComputerPushes({ prompts: rows.map((r) => pushedRecord(r, `theirs ${r.id}`, later)) });
    for (const row of rows) await updatePrompt({ ...row, content: `edited here ${row.id}`, updated_at: nowIso() });
  }

  beforeAll(async () => {
    [fake, unreachable] = await Promise.all([startSyncService(), startSyncService()]);
    // Each host signs in with a keyring of its own: two sharing one refresh-token entry would
    // retire each other's token when both renew, and other files use that entry too.
    const services = (origin: string) => ({
      VESPRA_TEST_CORE_URL: origin,
      VESPRA_TEST_API_URL: origin,
      VESPRA_TEST_BROWSER: 'follow',
    });
    [host, offlineHost] = await Promise.all([
      startHost({ env: services(fake.origin), ownKeyring: true }),
      startHost({ env: services(unreachable.origin), ownKeyring: true }),
    ]);
    for (const h of [host, offlineHost]) {
      await h.invoke('auth_sign_in');
      await h.invoke('plugin:sql|load', { db: 'sqlite:vespra.db' });
    }
    // Signed in, with an access token for the hour; then its services go away.
    await unreachable.close();
    markLibraryOpened();
  });
  afterAll(async () => {
    await Promise.all([host?.close(), offlineHost?.close()]);
    await fake?.close();
  });

  beforeEach(async () => {
    vi.useRealTimers();
    plug(host);
    await setSetting(SYNC_ACCOUNT_KEY, ADA.id);
    calls = [];
    refuse = {};
    fake.requests.length = 0;
    resetSyncStore();
    useAccountStore.setState({ status: 'signedIn', account: ADA, error: '' });
    vi.useFakeTimers(FAKE_CLOCK);
  });
  afterEach(async () => {
    stop?.();
    stop = undefined;
    fake.release();
    fake.unscript('pull');
    vi.useRealTimers();
    await whenPassesEnd();
    const toasts = useToastStore.getState();
    for (const t of toasts.toasts) toasts.dismiss(t.id);
  });

  it('ten library changes within 2 s make one pass, 3,000 ms after the last', async () => {
    signOut();
    stop = startSyncScheduler();
    signIn(); // a pass at once
    await whenPassesEnd();
    calls = [];
    for (let i = 0; i < 10; i++) {
      act(() => useLibraryStore.setState({ prompts: [] }));
      await vi.advanceTimersByTimeAsync(200);
    }
    await vi.advanceTimersByTimeAsync(SYNC_DEBOUNCE_MS - 200 - 1);
    expect(count('sync_run')).toBe(0);
    expect(count('sync_pending')).toBe(10);
    await vi.advanceTimersByTimeAsync(1);
    await whenPassesEnd();
    expect(count('sync_run')).toBe(1);
  });

  it('three requests during a pass make exactly one more, and all settle when it ends', async () => {
    fake.script('pull', { hold: true });
    const first = sync().syncNow();
    await until(() => fake.routeRequests('pull').length === 1, 'the held pull');
    const settled: number[] = [];
    const more = [1, 2, 3].map((n) => sync().syncNow().then(() => settled.push(n)));
    await realSleep(100);
    expect(settled).toEqual([]);
    fake.release();
    await Promise.all([first, ...more]);
    expect(count('sync_run')).toBe(2);
    expect(settled.sort()).toEqual([1, 2, 3]);
    expect(sync().status).toBe('idle');
  });

  it('a sign-out while a follow-up waits runs none', async () => {
    fake.script('pull', { hold: true });
    const first = sync().syncNow();
    await until(() => fake.routeRequests('pull').length === 1, 'the held pull');
    void sync().syncNow();
    signOut();
    fake.release();
    await first;
    expect(count('sync_run')).toBe(1);
  });

  it('starts at once when signed in at start, and on window focus at most every 30 s', async () => {
    stop = startSyncScheduler();
    await until(() => count('sync_run') === 1, 'the pass at start');
    await whenPassesEnd();
    window.dispatchEvent(new Event('focus'));
    await whenPassesEnd();
    expect(count('sync_run')).toBe(2);
    await vi.advanceTimersByTimeAsync(10_000);
    window.dispatchEvent(new Event('focus'));
    await whenPassesEnd();
    expect(count('sync_run')).toBe(2);
    await vi.advanceTimersByTimeAsync(SYNC_FOCUS_MIN_MS);
    window.dispatchEvent(new Event('focus'));
    await whenPassesEnd();
    expect(count('sync_run')).toBe(3);
  });

  it('starts at once on sign-in, and nothing while signed out', async () => {
    signOut();
    stop = startSyncScheduler();
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(SYNC_DEBOUNCE_MS);
    expect(count('sync_run')).toBe(0);
    signIn();
    await whenPassesEnd();
    expect(count('sync_run')).toBe(1);
    expect(sync().lastSyncedAt).toBe(new Date(Date.now()).toISOString());
  });

  it('reloads the library after a pull, and that reload schedules nothing', async () => {
    vi.useRealTimers();
    const theirs = prompt('from another computer');
    await otherComputerPushes({ prompts: [pushedRecord(theirs, theirs.content, theirs.updated_at)] });
    vi.useFakeTimers(FAKE_CLOCK);
    stop = startSyncScheduler();
    await until(() => count('sync_run') === 1, 'the pass at start');
    await whenPassesEnd();
    expect(useLibraryStore.getState().prompts.some((p) => p.id === theirs.id)).toBe(true);
    await vi.advanceTimersByTimeAsync(SYNC_DEBOUNCE_MS * 2);
    expect(count('sync_run')).toBe(1);
  });

  it('tells of conflicts for 10 s, in the singular and the plural', async () => {
    for (const [n, text] of [
      [1, "An edit made here lost to a newer one from another device. It is in the prompt's version history."],
      [2, "2 edits made here lost to a newer one from another device. They are in the prompt's version history."],
    ] as const) {
      vi.useRealTimers();
      await conflictsOn(n);
      vi.useFakeTimers(FAKE_CLOCK);
      await sync().syncNow();
      const toast = useToastStore.getState().toasts.at(-1);
      expect(toast).toMatchObject({ kind: 'info', message: text });
      await vi.advanceTimersByTimeAsync(9_999);
      expect(useToastStore.getState().toasts).toContain(toast);
      await vi.advanceTimersByTimeAsync(1);
      expect(useToastStore.getState().toasts).not.toContain(toast);
    }
  });

  it('tells of prompts too large once, and again after a reset', async () => {
    const big = prompt('x'.repeat(1_000_001));
    await insertPrompt(big);
    const tooLarge = () =>
      useToastStore
        .getState()
        .toasts.filter((t) => t.message === '1 prompt is over 1,000,000 characters and stay on this device only.');
    await sync().syncNow();
    expect(tooLarge()).toHaveLength(1);
    expect(tooLarge()[0]?.kind).toBe('error');
    await sync().syncNow();
    expect(tooLarge()).toHaveLength(1);
    for (const t of tooLarge()) useToastStore.getState().dismiss(t.id);
    await sync().reset();
    await sync().syncNow();
    expect(tooLarge()).toHaveLength(1);
    const { deletePrompt } = await import('../db');
    await deletePrompt(big.id);
  });

  it('an error refreshes the account by force, offline does not', async () => {
    fake.script('pull', { status: 500, body: '{"error":"The sync service is resting."}' });
    await sync().syncNow();
    expect(sync()).toMatchObject({ status: 'error', error: 'The sync service is resting.' });
    expect(count('sync_pending')).toBe(1);
    await until(() => count('auth_account') === 1, 'the forced account refresh');

    calls = [];
    plug(offlineHost);
    await sync().syncNow();
    expect(sync()).toMatchObject({ status: 'offline', error: OFFLINE });
    expect(count('sync_pending')).toBe(1);
    await realSleep(50);
    expect(count('auth_account')).toBe(0);
  });

  describe('the account the sync state belongs to', () => {
    it('is stored at the first pass, kept by the next, and another one resets first', async () => {
      await setSetting(SYNC_ACCOUNT_KEY, '');
      await sync().syncNow();
      expect(count('sync_reset')).toBe(0);
      expect(await getSetting(SYNC_ACCOUNT_KEY)).toBe(ADA.id);

      calls = [];
      await sync().syncNow();
      expect(calls.filter((c) => c.startsWith('sync_'))).toEqual(['sync_run']);

      calls = [];
      await setSetting(SYNC_ACCOUNT_KEY, 'acct-0');
      useSyncStore.setState({ lastSyncedAt: '2020-01-01T00:00:00.000Z' });
      await sync().syncNow();
      expect(calls.filter((c) => c.startsWith('sync_'))).toEqual(['sync_reset', 'sync_pending', 'sync_run']);
      expect(await getSetting(SYNC_ACCOUNT_KEY)).toBe(ADA.id);
      expect(sync()).toMatchObject({ status: 'idle', error: '' });
      expect(sync().lastSyncedAt).not.toBe('2020-01-01T00:00:00.000Z');
    });

    it('a failed reset fails the pass: nothing is pushed and the error shows', async () => {
      await setSetting(SYNC_ACCOUNT_KEY, 'acct-0');
      refuse.sync_reset = 'Local database error: disk I/O error';
      await sync().syncNow();
      expect(count('sync_run')).toBe(0);
      expect(sync()).toMatchObject({ status: 'error', error: 'Local database error: disk I/O error' });
      expect(await getSetting(SYNC_ACCOUNT_KEY)).toBe('acct-0');
    });

    it("the store's reset after a sign-out stores none", async () => {
      await sync().syncNow();
      await sync().reset();
      expect(await getSetting(SYNC_ACCOUNT_KEY)).toBe('');
      expect(await getSetting('sync_last_at')).toBe('');
      expect(sync()).toMatchObject({ status: 'idle', lastSyncedAt: null, error: '' });
    });
  });
});
