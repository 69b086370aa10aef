import { useCallback, useRef } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { useLibraryStore } from '../library/libraryStore';
import { ROUTES } from './routes';
import { confirmDiscard } from './unsavedChanges';

export interface NavItem {
  to: string;
  label: string;
  icon: string;
}

/** The sidebar entries; the position (1–5) is also the Ctrl digit that opens the page. */
export const NAV_ITEMS: readonly NavItem[] = [
  { to: ROUTES.library, label: 'Library', icon: '◈' },
  { to: ROUTES.runner, label: 'Runner', icon: '▶' },
  { to: ROUTES.evaluate, label: 'Evaluate', icon: '▦' },
  { to: ROUTES.history, label: 'History', icon: '⌛' },
  { to: ROUTES.settings, label: 'Settings', icon: '⚙' },
];

/** The Runner with the prompt preselected. */
export function runnerLink(promptId: string): string {
  return `${ROUTES.runner}?prompt=${encodeURIComponent(promptId)}`;
}

/** The Evaluate page with the prompt preselected. */
export function evaluateLink(promptId: string): string {
  return `${ROUTES.evaluate}?prompt=${encodeURIComponent(promptId)}`;
}

const onLibrary = (pathname: string) => pathname.startsWith(ROUTES.library);

export interface Nav {
  /** True when the page now shows `path`; false when the user kept the current page. */
  go(path: string): Promise<boolean>;
  /** Selects the prompt for the editor, on the library page; false when the user kept the edits. */
  openPrompt(id: string): Promise<boolean>;
  /** The current path without query. */
  pathname: string;
}

export function useNav(): Nav {
  const navigate = useNavigate();
  const location = useLocation();
  // Callers may hold `go` across renders; they must still see where the page is now.
  const where = useRef(location);
  where.current = location;

  const go = useCallback(
    async (path: string) => {
      const here = where.current;
      if (path === here.pathname + here.search) return true;
      // Only the library holds an editor, so only leaving it can lose edits.
      if (onLibrary(here.pathname) && !(await confirmDiscard())) return false;
      await navigate(path);
      return true;
    },
    [navigate],
  );

  const openPrompt = useCallback(
    async (id: string) => {
      if (id !== useLibraryStore.getState().selectedId && !(await confirmDiscard())) return false;
      useLibraryStore.getState().select(id);
      if (!onLibrary(where.current.pathname)) await navigate(ROUTES.library);
      return true;
    },
    [navigate],
  );

  return { go, openPrompt, pathname: location.pathname };
}
