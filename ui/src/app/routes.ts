export const ROUTES = {
  library: '/library',
  runner: '/runner',
  evaluate: '/evaluate',
  history: '/history',
  settings: '/settings',
  import: '/import',
} as const;

export type RouteKey = keyof typeof ROUTES;
