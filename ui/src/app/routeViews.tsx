import type { ComponentType } from 'react';
import { ReservedView } from './ReservedView';
import type { RouteKey } from './routes';
import { HistoryView } from '../history/HistoryView';
import { LibraryView } from '../library/LibraryView';
import { RunnerView } from '../runner/RunnerView';
import { SettingsView } from '../settings/SettingsView';
import { ImportExportView } from '../exchange/ImportExportView';

export type RouteViews = Record<RouteKey, ComponentType>;

/** The element of each route; the later views take their places here. */
export const ROUTE_VIEWS: RouteViews = {
  library: LibraryView,
  runner: RunnerView,
  evaluate: () => <ReservedView name="evaluate" />, // EvaluateView
  history: HistoryView,
  settings: SettingsView,
  import: ImportExportView,
};
