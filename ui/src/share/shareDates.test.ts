import { describe, expect, it } from 'vitest';
import { formatShareDate, formatShareDay, isShareExpired, SHARE_EXPIRY_OPTIONS } from './shareDates';

describe('share dates', () => {
  it('offers the expiry choices in order', () => {
    expect(SHARE_EXPIRY_OPTIONS).toEqual([
      { days: null, label: 'Never' },
      { days: 1, label: 'In 1 day' },
      { days: 7, label: 'In 7 days' },
      { days: 30, label: 'In 30 days' },
    ]);
  });

  it('a link is expired at exactly its expiry and after it, never without one', () => {
    const now = Date.parse('2026-03-01T12:00:00.000Z');
    const cases: Array<[string | null, boolean]> = [
      [null, false],
      ['2026-03-01T12:00:00.000Z', true],
      ['2026-03-01T12:00:00.001Z', false],
      ['2026-03-01T11:59:59.999Z', true],
      ['2026-03-01T13:00:00+01:00', true], // the same instant written in another zone
      ['not a time', false],
    ];
    for (const [expiresAt, expired] of cases) expect(isShareExpired({ expiresAt }, now), String(expiresAt)).toBe(expired);
  });

  it('formats in the user locale, and shows a time it cannot read as sent', () => {
    const at = '2026-03-01T12:34:00.000Z';
    expect(formatShareDate(at)).toBe(
      new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(at)),
    );
    expect(formatShareDay(at)).toBe(new Intl.DateTimeFormat(undefined, { dateStyle: 'medium' }).format(new Date(at)));
    expect(formatShareDate('soon')).toBe('soon');
    expect(formatShareDay('')).toBe('');
  });
});
