import { createElement, lazy, type ComponentType, type FunctionComponent } from 'react';
import type { RouteKey } from './routes';
import { LibraryView } from '../library/LibraryView';

export type RouteViews = Record<RouteKey, ComponentType>;

/** A view whose module loads when it is first shown (or preloaded); once loaded it renders at once. */
export type LazyView = FunctionComponent & { preload(): Promise<void> };

/**
 * Wraps a view module's loader. Until the module is in, the view suspends (the frame's fallback
 * shows); afterwards it renders synchronously, so showing it again never suspends. The modules
 * are compiled into the program, so a load that fails means a broken build: the error boundary
 * shows it.
 */
export function lazyView(load: () => Promise<ComponentType>): LazyView {
  let loaded: ComponentType | null = null;
  let pending: Promise<void> | null = null;
  const preload = () =>
    (pending ??= load().then((view) => {
      loaded = view;
    }));
  const Suspending = lazy(() => preload().then(() => ({ default: loaded as ComponentType })));
  const View = () => createElement(loaded ?? Suspending);
  return Object.assign(View, { preload });
}

/**
 * The element of each route. The library is where every start lands, so it is part of the first
 * frame; each other view loads when it is first visited.
 */
export const ROUTE_VIEWS: RouteViews = {
  library: LibraryView,
  runner: lazyView(() => import('../runner/RunnerView').then((m) => m.RunnerView)),
  evaluate: lazyView(() => import('../evaluate/EvaluateView').then((m) => m.EvaluateView)),
  history: lazyView(() => import('../history/HistoryView').then((m) => m.HistoryView)),
  settings: lazyView(() => import('../settings/SettingsView').then((m) => m.SettingsView)),
  import: lazyView(() => import('../exchange/ImportExportView').then((m) => m.ImportExportView)),
};

/** Loads every view that loads on first visit (for tests that show them straight away). */
export function preloadRouteViews(): Promise<void> {
  const lazyViews = Object.values(ROUTE_VIEWS).filter((v): v is LazyView => 'preload' in v);
  return Promise.all(lazyViews.map((v) => v.preload())).then(() => {});
}
