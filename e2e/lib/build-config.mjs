// Values the application under test was built with.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

const DEFAULT_SHARE_PAGE_BASE = 'https://vespra.holvik.com';

// The https origin of the share pages: VESPRA_SHARE_PAGE_BASE, else the value in the CMake cache
// of the build that made $VESPRA_APP, else the default.
export function sharePageBase() {
  if (process.env.VESPRA_SHARE_PAGE_BASE) return process.env.VESPRA_SHARE_PAGE_BASE.replace(/\/+$/, '');
  const app = process.env.VESPRA_APP ?? '';
  for (let dir = dirname(app); dir !== dirname(dir); dir = dirname(dir)) {
    const cache = join(dir, 'CMakeCache.txt');
    if (!existsSync(cache)) continue;
    const m = /^VESPRA_SHARE_PAGE_BASE:[A-Z]+=(.*)$/m.exec(readFileSync(cache, 'utf8'));
    return (m?.[1] || DEFAULT_SHARE_PAGE_BASE).replace(/\/+$/, '');
  }
  return DEFAULT_SHARE_PAGE_BASE;
}
