import { create } from 'zustand';

export interface PaletteStore {
  open: boolean;
  /** Grows each time the palette opens; the palette is built afresh for every value. */
  session: number;
  cheatSheet: boolean;
  show(): void;
  close(): void;
  toggle(): void;
  /** Shows or hides the cheat sheet; the palette closes either way. */
  setCheatSheet(shown: boolean): void;
}

// At most one of the two overlays is shown: opening either closes the other.
export const usePaletteStore = create<PaletteStore>()((set, get) => ({
  open: false,
  session: 0,
  cheatSheet: false,

  show() {
    set((s) => ({ open: true, session: s.session + 1, cheatSheet: false }));
  },
  close() {
    set({ open: false });
  },
  toggle() {
    if (get().open) get().close();
    else get().show();
  },
  setCheatSheet(shown) {
    set({ cheatSheet: shown, open: false });
  },
}));
