import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAccountStore } from '../account/accountStore';
import { SyncIndicator, INDICATOR_REDRAW_MS } from './SyncIndicator';
import { SyncRow } from './SyncRow';
import { resetSyncStore, useSyncStore, type SyncState } from './syncStore';

const ADA = { id: 'acct-1', email: 'ada@example.com', name: 'Ada Lovelace' };
const NOW = Date.parse('2025-06-15T12:00:00.000Z');

function withState(patch: Partial<SyncState>) {
  useSyncStore.setState({ status: 'idle', lastSyncedAt: null, error: '', pending: 0, ...patch });
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
  vi.setSystemTime(NOW);
  useAccountStore.setState({ status: 'signedIn', account: ADA });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  resetSyncStore();
  useAccountStore.setState(useAccountStore.getInitialState(), true);
});

describe('SyncIndicator', () => {
  const button = () => screen.getByRole('button');

  it('shows the label and tone, its tooltip, and is disabled while syncing', () => {
    const cases: Array<[Partial<SyncState>, string, string, string, boolean]> = [
      [{ status: 'syncing' }, 'Syncing…', 'busy', 'Sync now', true],
      [{ status: 'offline', pending: 2, error: "Can't reach Holvik." }, 'Offline · 2 changes waiting', 'warn', "Can't reach Holvik.", false],
      [{ status: 'error', error: 'Sync error (HTTP 500)' }, 'Sync failed · retry', 'bad', 'Sync error (HTTP 500)', false],
      [{ lastSyncedAt: new Date(NOW - 5000).toISOString() }, 'Synced just now', 'ok', 'Sync now', false],
      [{}, 'Not synced yet', 'warn', 'Sync now', false],
    ];
    for (const [state, label, tone, title, disabled] of cases) {
      withState(state);
      render(<SyncIndicator />);
      expect(button().textContent).toBe(label);
      expect(button().className).toBe(`sync-indicator sync-indicator-${tone}`);
      expect(button().title).toBe(title);
      expect((button() as HTMLButtonElement).disabled).toBe(disabled);
      const dot = button().querySelector('.sync-indicator-dot');
      expect(dot?.getAttribute('aria-hidden')).toBe('true');
      cleanup();
    }
  });

  it('syncs on a click', () => {
    const syncNow = vi.fn(async () => {});
    withState({ syncNow });
    render(<SyncIndicator />);
    fireEvent.click(button());
    expect(syncNow).toHaveBeenCalledOnce();
  });

  it('comes with the sign-in and goes with the sign-out', () => {
    useAccountStore.setState({ status: 'signedOut', account: null });
    const { container } = render(<SyncIndicator />);
    expect(container.innerHTML).toBe('');
    act(() => useAccountStore.setState({ status: 'signedIn', account: ADA }));
    expect(button().textContent).toBe('Not synced yet');
    act(() => useAccountStore.setState({ status: 'signedOut', account: null }));
    expect(container.innerHTML).toBe('');
  });

  it('redraws every 30 s, so the age stays current', () => {
    withState({ lastSyncedAt: new Date(NOW - 40_000).toISOString() });
    render(<SyncIndicator />);
    expect(button().textContent).toBe('Synced just now');
    act(() => vi.advanceTimersByTime(INDICATOR_REDRAW_MS));
    expect(button().textContent).toBe('Synced 1 min ago');
  });
});

describe('SyncRow', () => {
  const rowButton = () => screen.getByRole('button');
  const hint = (container: HTMLElement) => container.querySelector('.account-row .settings-hint')?.textContent;
  const error = (container: HTMLElement) => container.querySelector('p.settings-hint.sync-row-error')?.textContent;

  it('shows what was synced, what waits and the last failure', () => {
    const at = new Date(NOW - 60_000).toISOString();
    const cases: Array<[Partial<SyncState>, string, boolean, string, string | undefined]> = [
      [{}, 'Sync now', false, 'Not synced yet · syncs automatically', undefined],
      [{ status: 'syncing', lastSyncedAt: at }, 'Syncing…', true, `Last synced ${new Date(at).toLocaleString()} · syncs automatically`, undefined],
      [{ status: 'error', pending: 1, error: 'Sync error (HTTP 502)' }, 'Retry sync', false, 'Not synced yet · 1 change waiting · syncs automatically', 'Sync error (HTTP 502)'],
      [{ status: 'offline', pending: 2, error: "Can't reach Holvik." }, 'Retry sync', false, 'Not synced yet · 2 changes waiting · syncs automatically', "Can't reach Holvik."],
    ];
    for (const [state, text, disabled, shownHint, shownError] of cases) {
      withState(state);
      const { container } = render(<SyncRow />);
      expect(rowButton().textContent).toBe(text);
      expect(rowButton().className).toBe('api-key-save');
      expect((rowButton() as HTMLButtonElement).disabled).toBe(disabled);
      expect(hint(container)).toBe(shownHint);
      expect(error(container)).toBe(shownError);
      cleanup();
    }
  });

  it('syncs on a click', () => {
    const syncNow = vi.fn(async () => {});
    withState({ syncNow });
    render(<SyncRow />);
    fireEvent.click(rowButton());
    expect(syncNow).toHaveBeenCalledOnce();
  });
});
