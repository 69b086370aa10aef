// Mouse clicks through WebDriver actions, with modifier keys held, which an element click
// cannot do.

export const KEYS = { Shift: '\uE008', Control: '\uE009', Alt: '\uE00A', Meta: '\uE03D' };
export const BUTTONS = { primary: 0, middle: 1, secondary: 2 };

// Clicks the middle of `element` with `button` while the named modifiers are held.
export async function clickWith(session, element, { modifiers = [], button = BUTTONS.primary } = {}) {
  const keys = modifiers.map((name) => {
    if (!KEYS[name]) throw new Error(`Unknown modifier "${name}".`);
    return KEYS[name];
  });
  const pause = { type: 'pause', duration: 0 };
  // One tick per entry: keys go down, the pointer moves, presses and releases, keys go up.
  const keyboard = [
    ...keys.map((value) => ({ type: 'keyDown', value })),
    pause,
    pause,
    pause,
    ...keys.map((value) => ({ type: 'keyUp', value })),
  ];
  const mouse = [
    ...keys.map(() => pause),
    { type: 'pointerMove', origin: element, x: 0, y: 0, duration: 0 },
    { type: 'pointerDown', button },
    { type: 'pointerUp', button },
    ...keys.map(() => pause),
  ];
  try {
    await session.call('POST', '/actions', {
      actions: [
        { type: 'key', id: 'keyboard', actions: keyboard },
        { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: mouse },
      ],
    });
  } finally {
    await session.call('DELETE', '/actions').catch(() => {});
  }
}
