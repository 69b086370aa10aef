import type { ComponentType } from 'react';
import { ReservedView } from './ReservedView';
import type { RouteKey } from './routes';
import { LibraryView } from '../library/LibraryView';
import { SettingsView } from '../settings/SettingsView';

export type RouteViews = Record<RouteKey, ComponentType>;

/** The element of each route; the later views take their places here. */
export const ROUTE_VIEWS: RouteViews = {
  library: LibraryView,
  runner: () => <ReservedView name="runner" />, // RunnerView
  evaluate: () => <ReservedView name="evaluate" />, // EvaluateView
  history: () => <ReservedView name="history" />, // HistoryView
  settings: SettingsView,
  import: () => <ReservedView name="import" />, // ImportExportView
};
