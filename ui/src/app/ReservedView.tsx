import type { RouteKey } from './routes';

// Holds a route's place until its view exists.
export function ReservedView({ name }: { name: RouteKey }) {
  return <section className="view" data-view={name} />;
}
