import { describe, expect, it } from 'vitest';
import {
  changesWaiting,
  conflictText,
  indicatorLook,
  syncAge,
  syncButtonText,
  syncRowHint,
  tooLargeText,
  type IndicatorState,
} from './syncText';

const NOW = Date.parse('2025-06-15T12:00:00.000Z');
const ago = (seconds: number) => new Date(NOW - seconds * 1000).toISOString();

describe('syncAge', () => {
  it.each([
    [0, 'just now'],
    [44, 'just now'],
    [44.4, 'just now'],
    [45, '1 min ago'],
    [90, '2 min ago'],
    [59 * 60 + 29, '59 min ago'],
    [59 * 60 + 30, '1 h ago'],
    [23 * 3600 + 29 * 60, '23 h ago'],
    [-3600, 'just now'],
  ])('%s s ago: %s', (seconds, text) => {
    expect(syncAge(ago(seconds), NOW)).toBe(text);
  });

  it('a day or more shows the local date', () => {
    const then = ago(23 * 3600 + 30 * 60);
    expect(syncAge(then, NOW)).toBe(new Date(then).toLocaleDateString());
  });
});

describe('the indicator', () => {
  const cases: Array<[Partial<IndicatorState>, string, string]> = [
    [{ status: 'syncing', pending: 3 }, 'Syncing…', 'busy'],
    [{ status: 'offline', pending: 2 }, 'Offline · 2 changes waiting', 'warn'],
    [{ status: 'offline', pending: 1 }, 'Offline · 1 change waiting', 'warn'],
    [{ status: 'offline' }, 'Offline', 'warn'],
    [{ status: 'error', pending: 5 }, 'Sync failed · retry', 'bad'],
    [{ pending: 4, lastSyncedAt: ago(10) }, '4 changes waiting', 'busy'],
    [{ lastSyncedAt: ago(120) }, 'Synced 2 min ago', 'ok'],
    [{}, 'Not synced yet', 'warn'],
  ];
  it.each(cases)('%j: %s', (state, label, tone) => {
    expect(indicatorLook({ status: 'idle', pending: 0, lastSyncedAt: null, ...state }, NOW)).toEqual({ label, tone });
  });
});

describe('texts', () => {
  it('says how many changes wait', () => {
    expect([0, 1, 2].map(changesWaiting)).toEqual(['0 changes waiting', '1 change waiting', '2 changes waiting']);
  });

  it('tells of conflicts and of prompts too large', () => {
    expect(conflictText(1)).toBe(
      "An edit made here lost to a newer one from another device. It is in the prompt's version history.",
    );
    expect(conflictText(3)).toBe(
      "3 edits made here lost to a newer one from another device. They are in the prompt's version history.",
    );
    expect(tooLargeText(1)).toBe('1 prompt is over 1,000,000 characters and stay on this device only.');
    expect(tooLargeText(2)).toBe('2 prompts are over 1,000,000 characters and stay on this device only.');
  });

  it("the sync row's button and hint", () => {
    expect(['idle', 'syncing', 'offline', 'error'].map((s) => syncButtonText(s as never))).toEqual([
      'Sync now',
      'Syncing…',
      'Retry sync',
      'Retry sync',
    ]);
    const at = '2025-06-15T10:00:00.000Z';
    expect(syncRowHint(null, 0)).toBe('Not synced yet · syncs automatically');
    expect(syncRowHint(null, 1)).toBe('Not synced yet · 1 change waiting · syncs automatically');
    expect(syncRowHint(at, 3)).toBe(
      `Last synced ${new Date(at).toLocaleString()} · 3 changes waiting · syncs automatically`,
    );
  });
});
