import type { RouteKey } from './routes';

// Holds a route's place until its view exists.
export function ReservedView({ name }: { name: RouteKey }) {
  return <section className="view" data-view={name} />;
}

// Holds the place of a later section, overlay or indicator; shows nothing until it exists.
export function Reserved({ name }: { name: string }) {
  return <div hidden data-reserved={name} />;
}
