import type { ComponentType } from 'react';
import type { RouteKey } from './routes';
import { EvaluateView } from '../evaluate/EvaluateView';
import { HistoryView } from '../history/HistoryView';
import { LibraryView } from '../library/LibraryView';
import { RunnerView } from '../runner/RunnerView';
import { SettingsView } from '../settings/SettingsView';
import { ImportExportView } from '../exchange/ImportExportView';

export type RouteViews = Record<RouteKey, ComponentType>;

/** The element of each route. */
export const ROUTE_VIEWS: RouteViews = {
  library: LibraryView,
  runner: RunnerView,
  evaluate: EvaluateView,
  history: HistoryView,
  settings: SettingsView,
  import: ImportExportView,
};
