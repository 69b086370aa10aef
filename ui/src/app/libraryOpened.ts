// The library opens with the page's first load, not before the window exists. Work that needs it
// at start (the first sync pass) waits until that load has ended, whichever way it ended.
let settle!: () => void;

export const libraryOpened: Promise<void> = new Promise<void>((resolve) => {
  settle = resolve;
});

/** Called once the start-up's library load has succeeded or failed. */
export function markLibraryOpened(): void {
  settle();
}
