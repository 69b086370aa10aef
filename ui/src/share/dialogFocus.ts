import { useEffect, type KeyboardEvent, type RefObject } from 'react';
import { useRestoreFocus } from '../palette/overlay';

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea, [href], [tabindex]:not([tabindex="-1"])';

/**
 * A modal dialog's focus: it moves into the dialog when it opens and goes back to where it was
 * when the dialog closes (unless something else took it meanwhile).
 */
export function useDialogFocus(dialog: RefObject<HTMLElement | null>): void {
  useRestoreFocus();
  useEffect(() => {
    dialog.current?.focus({ preventScroll: true });
  }, [dialog]);
}

/** Keeps Tab and Shift+Tab inside the dialog: past the last control comes the first again. */
export function keepTabInside(event: KeyboardEvent<HTMLElement>): void {
  if (event.key !== 'Tab') return;
  const controls = [...event.currentTarget.querySelectorAll<HTMLElement>(FOCUSABLE)];
  if (controls.length === 0) return;
  const first = controls[0];
  const last = controls[controls.length - 1];
  const active = document.activeElement;
  if (event.shiftKey && (active === first || active === event.currentTarget)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && active === last) {
    event.preventDefault();
    first.focus();
  }
}

/** Calls `close` on every Escape key press in the window while `active`. */
export function useEscape(close: () => void, active = true): void {
  useEffect(() => {
    if (!active) return;
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape') close();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [close, active]);
}
