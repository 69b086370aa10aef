// Keys the way the user presses them, through WebDriver actions: chords hold their modifiers
// while the last key goes down and up.
import { KEYS } from './pointer.mjs';

export const KEY = {
  ...KEYS,
  Enter: '\uE007',
  Escape: '\uE00C',
  PageUp: '\uE00E',
  PageDown: '\uE00F',
  ArrowUp: '\uE013',
  ArrowDown: '\uE015',
};

const value = (name) => KEY[name] ?? name;

// Presses `names` together: each goes down in order, then they come up in reverse.
export async function chord(session, ...names) {
  const values = names.map(value);
  const actions = [
    ...values.map((v) => ({ type: 'keyDown', value: v })),
    ...[...values].reverse().map((v) => ({ type: 'keyUp', value: v })),
  ];
  try {
    await session.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  } finally {
    await session.call('DELETE', '/actions').catch(() => {});
  }
}

// Presses each named key (or character) on its own, one after the other.
export async function press(session, ...names) {
  for (const name of names) await chord(session, name);
}
