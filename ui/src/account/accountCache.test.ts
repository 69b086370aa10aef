import { afterEach, describe, expect, it, vi } from 'vitest';
import { ACCOUNT_CACHE_KEY, readCachedAccount, writeCachedAccount } from './accountCache';

describe('AccountCache', () => {
  afterEach(() => localStorage.clear());

  it('reads an object with a text id and nothing else', () => {
    const cases: Array<[string | null, unknown]> = [
      [null, null],
      ['{"id":"a1","email":"a@b.c","name":null}', { id: 'a1', email: 'a@b.c', name: null }],
      ['{"id":"a1"}', { id: 'a1' }],
      ['{"id":7,"email":"a@b.c"}', null],
      ['{"email":"a@b.c"}', null],
      ['"a1"', null],
      ['null', null],
      ['[{"id":"a1"}]', null],
      ['{"id":"a1"', null],
      ['not json', null],
      ['', null],
    ];
    for (const [stored, expected] of cases) {
      if (stored === null) localStorage.removeItem(ACCOUNT_CACHE_KEY);
      else localStorage.setItem(ACCOUNT_CACHE_KEY, stored);
      expect(readCachedAccount(), String(stored)).toEqual(expected);
    }
  });

  it('writes the account as JSON and removes the entry for null', () => {
    writeCachedAccount({ id: 'a1', email: null, name: 'Ada' });
    expect(localStorage.getItem(ACCOUNT_CACHE_KEY)).toBe('{"id":"a1","email":null,"name":"Ada"}');
    writeCachedAccount(null);
    expect(localStorage.getItem(ACCOUNT_CACHE_KEY)).toBeNull();
  });

  it('swallows storage errors', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(() => writeCachedAccount({ id: 'a1', email: null, name: null })).not.toThrow();
    expect(readCachedAccount()).toBeNull();
  });
});
