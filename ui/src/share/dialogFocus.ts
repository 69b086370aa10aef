import { useEffect, useState, type KeyboardEvent, type MouseEvent, type RefObject } from 'react';

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea, [href], [tabindex]:not([tabindex="-1"])';

/**
 * A modal dialog's focus: it moves into the dialog when it opens and goes back to where it was
 * when the dialog closes (unless something else took it meanwhile).
 */
export function useDialogFocus(dialog: RefObject<HTMLElement | null>): void {
  // Read while rendering, before the dialog takes the focus.
  const [previous] = useState(() => document.activeElement as HTMLElement | null);
  useEffect(() => {
    dialog.current?.focus({ preventScroll: true });
    return () => {
      const now = document.activeElement;
      if ((now === null || now === document.body) && previous?.isConnected) previous.focus({ preventScroll: true });
    };
  }, [dialog, previous]);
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

/** A backdrop's mouse-down handler: a press outside the dialog closes it. */
export const closeOnBackdrop = (close: () => void) => (event: MouseEvent) => {
  if (event.target === event.currentTarget) close();
};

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
