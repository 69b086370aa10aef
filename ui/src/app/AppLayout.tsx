import { Suspense } from 'react';
import { Navigate, Route, Routes, useLocation } from 'react-router';
import { CheatSheet } from '../palette/CheatSheet';
import { CommandPalette } from '../palette/CommandPalette';
import { useGlobalShortcuts } from '../palette/useGlobalShortcuts';
import { SharedPromptDialog } from '../share/SharedPromptDialog';
import { ToastView } from '../toast';
import { UpdateBanner } from '../updates';
import { ErrorBoundary } from './ErrorBoundary';
import type { RouteViews } from './routeViews';
import { ROUTES, type RouteKey } from './routes';
import { Sidebar } from './Sidebar';
import './AppLayout.css';

const ROUTE_KEYS = Object.keys(ROUTES) as RouteKey[];

export function AppLayout({ views }: { views: RouteViews }) {
  const { pathname } = useLocation();
  useGlobalShortcuts();
  return (
    <div className="app-shell">
      <Sidebar />
      <main className="app-main">
        {/* A new path starts a fresh boundary, so leaving a failed view clears its error. */}
        <ErrorBoundary key={pathname}>
          {/* While a view's module loads on its first visit, its place stays empty. */}
          <Suspense fallback={<section className="view" aria-busy="true" />}>
            <Routes>
              {ROUTE_KEYS.map((key) => {
                const View = views[key];
                return <Route key={key} path={ROUTES[key]} element={<View />} />;
              })}
              <Route path="*" element={<Navigate to={ROUTES.library} replace />} />
            </Routes>
          </Suspense>
        </ErrorBoundary>
      </main>
      <CommandPalette />
      <CheatSheet />
      <SharedPromptDialog />
      <UpdateBanner />
      <ToastView />
    </div>
  );
}
