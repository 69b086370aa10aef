import { useEffect, useState, type MouseEvent } from 'react';

// What the palette and the cheat sheet share as modal overlays of the frame.

/**
 * When the calling overlay goes away, gives the focus back to the element that had it when the
 * overlay opened, unless something else has taken the focus since (the chosen action moved it).
 */
export function useRestoreFocus(): void {
  // Read while rendering, before the overlay moves the focus into itself.
  const [previous] = useState(() => document.activeElement as HTMLElement | null);
  useEffect(
    () => () => {
      const now = document.activeElement;
      const lost = now === null || now === document.body;
      if (lost && previous && previous !== document.body && previous.isConnected) {
        previous.focus({ preventScroll: true });
      }
    },
    [previous],
  );
}

/** A mouse-down handler for the backdrop that calls `close` for presses outside the dialog. */
export const closeOnBackdrop = (close: () => void) => (event: MouseEvent) => {
  if (event.target === event.currentTarget) close();
};
