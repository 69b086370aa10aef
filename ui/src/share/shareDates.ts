import type { ShareInfo } from './shareTypes';

export interface ShareExpiryOption {
  /** Lifetime in days; null: the link never expires. */
  days: number | null;
  label: string;
}

/** The share dialog's expiry choices, in order. */
export const SHARE_EXPIRY_OPTIONS: readonly ShareExpiryOption[] = [
  { days: null, label: 'Never' },
  { days: 1, label: 'In 1 day' },
  { days: 7, label: 'In 7 days' },
  { days: 30, label: 'In 30 days' },
];

/** True when the link has an expiry and it is now or past. */
export function isShareExpired(share: Pick<ShareInfo, 'expiresAt'>, now: number = Date.now()): boolean {
  return share.expiresAt !== null && Date.parse(share.expiresAt) <= now;
}

// Made once: a formatter is costly to build, and the Settings list formats thousands of dates.
let dateTime: Intl.DateTimeFormat | undefined;
let dateOnly: Intl.DateTimeFormat | undefined;

function format(text: string, formatter: Intl.DateTimeFormat): string {
  const date = new Date(text);
  // A time the web view can't read is shown as the service sent it.
  return Number.isNaN(date.getTime()) ? text : formatter.format(date);
}

/** The date (medium) and time (short) in the user's locale. */
export function formatShareDate(text: string): string {
  dateTime ??= new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' });
  return format(text, dateTime);
}

/** The date alone (medium) in the user's locale, as the Settings list shows it. */
export function formatShareDay(text: string): string {
  dateOnly ??= new Intl.DateTimeFormat(undefined, { dateStyle: 'medium' });
  return format(text, dateOnly);
}
