import { useEffect, useRef } from 'react';
import { NAV_ITEMS, useNav } from '../app/nav';
import { errorText, notify, useToastStore } from '../toast';
import { newFolder, newPrompt } from './commands';
import { isShortcut, isTypingTarget } from './keys';
import { usePaletteStore } from './paletteStore';

export const CREATE_FAILED = 'Could not create a prompt: ';

/** The window-wide keys. Installed once, by the frame's layout. */
export function useGlobalShortcuts(): void {
  const { go } = useNav();
  const goRef = useRef(go);
  goRef.current = go;

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      // A question is open: its dialog owns the keyboard.
      if (useToastStore.getState().confirm) return;
      const palette = usePaletteStore.getState();
      const go = goRef.current;

      if (isShortcut(event, 'k')) {
        event.preventDefault();
        palette.toggle();
        return;
      }
      const bareQuestion =
        event.key === '?' && !event.ctrlKey && !event.metaKey && !isTypingTarget(event);
      if (isShortcut(event, '/') || bareQuestion) {
        event.preventDefault();
        palette.setCheatSheet(!palette.cheatSheet);
        return;
      }
      if (palette.open) return;

      const modifier = (event.ctrlKey || event.metaKey) && !event.shiftKey && !event.altKey;
      const position = /^[1-9]$/.test(event.key) ? Number(event.key) : 0;
      if (modifier && position >= 1 && position <= NAV_ITEMS.length) {
        event.preventDefault();
        void go(NAV_ITEMS[position - 1].to);
      } else if (isShortcut(event, 'n', true)) {
        event.preventDefault();
        void newFolder(go);
      } else if (isShortcut(event, 'n')) {
        event.preventDefault();
        newPrompt(go).catch((error: unknown) => notify.error(CREATE_FAILED + errorText(error)));
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);
}
