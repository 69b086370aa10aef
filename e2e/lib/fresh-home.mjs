// Fresh XDG folders and home under one temporary folder: a run that shares another's runtime
// folder would find the application already running and become its second instance.
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const FOLDERS = {
  data: 'XDG_DATA_HOME',
  config: 'XDG_CONFIG_HOME',
  cache: 'XDG_CACHE_HOME',
  runtime: 'XDG_RUNTIME_DIR',
  home: 'HOME',
};

// Returns { root, env, remove }: env holds the variables to set.
export function freshHome(prefix = 'vespra-') {
  const root = mkdtempSync(join(tmpdir(), prefix));
  const env = {};
  for (const [name, key] of Object.entries(FOLDERS)) {
    const dir = join(root, name);
    mkdirSync(dir, { mode: 0o700 });
    env[key] = dir;
  }
  // The home moves, so the display's cookie file must be named where it is.
  const cookies = process.env.XAUTHORITY || (process.env.HOME ? join(process.env.HOME, '.Xauthority') : '');
  if (cookies && existsSync(cookies)) env.XAUTHORITY = cookies;
  return { root, env, remove: () => rmSync(root, { recursive: true, force: true }) };
}
