import { BrowserRouter } from 'react-router';
import { AppLayout } from './AppLayout';
import { ROUTE_VIEWS, type RouteViews } from './routeViews';
import { START_STEPS, useStartup, type StartSteps } from './startup';

export interface AppProps {
  steps?: StartSteps;
  views?: RouteViews;
}

export function App({ steps = START_STEPS, views = ROUTE_VIEWS }: AppProps) {
  useStartup(steps);
  return (
    <BrowserRouter>
      <AppLayout views={views} />
    </BrowserRouter>
  );
}
