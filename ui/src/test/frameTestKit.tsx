// Helpers for the frame's tests: render the whole App at a path with chosen views and steps.
import { act, cleanup, render } from '@testing-library/react';
import { useLibraryStore } from '../library/libraryStore';
import { usePaletteStore } from '../palette/paletteStore';
import { useToastStore } from '../toast';
import { App } from '../app/App';
import { useNav, type Nav } from '../app/nav';
import { preloadRouteViews, ROUTE_VIEWS, type RouteViews } from '../app/routeViews';
import { ROUTES, type RouteKey } from '../app/routes';
import type { StartSteps } from '../app/startup';

// Views that load on first visit are in before any test shows them, so a test sees its view at once.
await preloadRouteViews();

// jsdom lays nothing out and has no scrollIntoView, which the palette calls.
if (typeof Element.prototype.scrollIntoView !== 'function') {
  Element.prototype.scrollIntoView = () => {};
}

export const quietSteps = (patch: Partial<StartSteps> = {}): StartSteps => ({
  initModelSettings: async () => {},
  loadLibrary: async () => {},
  initAccount: () => {},
  onWindowFocus: () => {},
  startSyncScheduler: () => () => {},
  checkForUpdate: () => {},
  ...patch,
});

/** The latest `useNav` result of the probe view that is on screen. */
export const probe: { nav: Nav | null } = { nav: null };

function Probe({ name }: { name: RouteKey }) {
  probe.nav = useNav();
  return <section className="view" data-view={name} />;
}

/** Every route shows a probe, unless `views` says otherwise. */
export function probeViews(views: Partial<RouteViews> = {}): RouteViews {
  const all = { ...ROUTE_VIEWS };
  for (const key of Object.keys(ROUTES) as RouteKey[]) all[key] = () => <Probe name={key} />;
  return { ...all, ...views };
}

export function renderApp(
  path: string,
  options: { steps?: StartSteps; views?: RouteViews } = {},
) {
  window.history.replaceState(null, '', path);
  const historyLength = window.history.length;
  const result = render(
    <App steps={options.steps ?? quietSteps()} views={options.views ?? probeViews()} />,
  );
  return { ...result, historyLength };
}

export function shownView(container: HTMLElement): string | null | undefined {
  return container.querySelector('[data-view]')?.getAttribute('data-view');
}

/** Answers any open question, clears toasts and overlays, the library state and the screen. */
export function resetFrame(): void {
  const toasts = useToastStore.getState();
  act(() => {
    toasts.answer(false);
    for (const t of toasts.toasts) toasts.dismiss(t.id);
    usePaletteStore.getState().setCheatSheet(false);
  });
  cleanup();
  probe.nav = null;
  useLibraryStore.setState({
    selectedId: null,
    prompts: [],
    folders: [],
    searchQuery: '',
    view: { kind: 'all' },
    sort: 'updated',
  });
}
