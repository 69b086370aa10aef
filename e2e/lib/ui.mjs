// What the user sees of the page's frame: toasts, the confirmation dialog, buttons by their text.
import { waitFor } from './wait.mjs';

// The visible toasts, oldest first, as {kind, message}.
export function toasts(session) {
  return session.execute(`
    return [...document.querySelectorAll('.toast-stack .toast')].map((t) => ({
      kind: [...t.classList].find((c) => c.startsWith('toast-'))?.slice('toast-'.length) ?? '',
      message: t.querySelector('.toast-message')?.textContent ?? '',
    }));`);
}

// Resolves to the first visible toast whose message passes `test`.
export function waitForToast(session, test, what = 'a toast') {
  return waitFor(async () => (await toasts(session)).find((t) => test(t.message)), { what });
}

// The open confirmation dialog as {title, message, buttons, focused}, or null.
export function confirmDialog(session) {
  return session.execute(`
    const dialog = document.querySelector('.overlay [role="alertdialog"]');
    if (!dialog) return null;
    return {
      title: dialog.querySelector('h3')?.textContent ?? '',
      message: dialog.querySelector('p')?.textContent ?? null,
      buttons: [...dialog.querySelectorAll('button')].map((b) => b.textContent),
      focused: dialog.contains(document.activeElement) ? document.activeElement.textContent : null,
    };`);
}

// The button whose text is exactly `text` (inside `scope`, a CSS selector, when given).
export async function button(session, text, scope = 'body') {
  const found = await session.execute(
    `const [scope, text] = arguments;
    return [...document.querySelectorAll(scope + ' button')].find((b) => b.textContent.trim() === text) ?? null;`,
    scope,
    text,
  );
  if (!found) throw new Error(`No button "${text}" in ${scope}.`);
  return found;
}

// Clicks like the user does: WebDriver moves the pointer onto the button and presses it.
export async function clickButton(session, text, scope) {
  await (await button(session, text, scope)).click();
}
