import { BrowserRouter, Navigate, Route, Routes } from 'react-router';
import { ReservedView } from './ReservedView';
import { ROUTES, type RouteKey } from './routes';

const ROUTE_KEYS = Object.keys(ROUTES) as RouteKey[];

export function App() {
  return (
    <BrowserRouter>
      <Routes>
        {ROUTE_KEYS.map((key) => (
          <Route key={key} path={ROUTES[key]} element={<ReservedView name={key} />} />
        ))}
        <Route path="*" element={<Navigate to={ROUTES.library} replace />} />
      </Routes>
    </BrowserRouter>
  );
}
