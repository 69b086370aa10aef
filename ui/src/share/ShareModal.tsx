import { useEffect, useId, useRef, type KeyboardEvent, type ReactNode } from 'react';
import { closeOnBackdrop, useRestoreFocus } from '../palette/overlay';

const FOCUSABLE =
  'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea, [href], [tabindex]:not([tabindex="-1"])';

/** Keeps Tab and Shift+Tab inside the dialog: past the last control comes the first again. */
function keepTabInside(event: KeyboardEvent<HTMLElement>): void {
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

interface ShareModalProps {
  heading: ReactNode;
  /** Added to the overlay's backdrop and to its dialog card. */
  backdropClass: string;
  dialogClass?: string;
  headingClass?: string;
  onClose: () => void;
  children: ReactNode;
}

/**
 * The share views' modal dialog: a full-window overlay that closes on a press outside the dialog
 * and on Escape anywhere in the window. The focus moves into the dialog when it opens, stays
 * inside it with Tab, and goes back to where it was when it closes.
 */
export function ShareModal({ heading, backdropClass, dialogClass, headingClass, onClose, children }: ShareModalProps) {
  const headingId = useId();
  const dialog = useRef<HTMLDivElement>(null);
  useRestoreFocus();
  useEffect(() => {
    dialog.current?.focus({ preventScroll: true });
  }, []);
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  return (
    <div className={`overlay overlay-backdrop ${backdropClass}`} onMouseDown={closeOnBackdrop(onClose)}>
      <div
        ref={dialog}
        className={dialogClass ? `overlay-card share-dialog ${dialogClass}` : 'overlay-card share-dialog'}
        role="dialog"
        aria-modal="true"
        aria-labelledby={headingId}
        tabIndex={-1}
        onKeyDown={keepTabInside}
      >
        <h3 id={headingId} className={headingClass}>
          {heading}
        </h3>
        {children}
      </div>
    </div>
  );
}
