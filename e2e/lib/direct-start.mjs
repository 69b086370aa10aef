// Starts the application straight from node, outside WebDriver: a later start of the program, the
// way a desktop or a browser would run it, in this test file's environment (so with the same
// runtime folder as the application the file already runs).
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { appPath, outDir } from './app.mjs';
import { spawnGroup } from './processes.mjs';

let starts = 0;


// Starts the program with `args`. `env` adds to (or, with undefined, removes from) the file's
// environment. Returns { pid, exited, output, stop }: `exited` resolves to { code, signal }.
export function startDirect(args = [], { name = 'direct', env = {}, cwd } = {}) {
  const label = `${basename(process.argv[1] ?? 'e2e', '.mjs')}-direct-${++starts}-${name}`;
  const dir = join(outDir(), 'apps');
  mkdirSync(dir, { recursive: true });
  const log = join(dir, `${label}.log`);
  rmSync(log, { force: true });
  const fullEnv = { ...process.env };
  // A token from the shell that started the run is not this start's.
  delete fullEnv.XDG_ACTIVATION_TOKEN;
  delete fullEnv.DESKTOP_STARTUP_ID;
  for (const [key, value] of Object.entries(env)) {
    if (value === undefined) delete fullEnv[key];
    else fullEnv[key] = value;
  }
  const child = spawnGroup(appPath(), args, { log, env: fullEnv, cwd });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  return {
    pid: child.pid,
    exited,
    output: () => readFileSync(log, 'utf8'),
    stop: (graceMs) => child.stopGroup(graceMs),
  };
}

function entries(dir) {
  return readdirSync(dir, { recursive: true }).map(String).sort();
}

// Runs a later start of the program and waits for it to end. It gets empty data, config and
// cache folders of its own, so whatever it would have set up shows in `leftBehind`. Resolves to
// { code, signal, output, leftBehind }; a start that runs on is killed and reported. `env` adds to
// its environment.
export async function runLaterStart(args = [], { timeoutMs = 20_000, name = 'later', env: extra = {} } = {}) {
  const root = mkdtempSync(join(tmpdir(), 'vespra-later-'));
  const folders = { XDG_DATA_HOME: 'data', XDG_CONFIG_HOME: 'config', XDG_CACHE_HOME: 'cache' };
  const env = { ...extra };
  for (const [key, sub] of Object.entries(folders)) {
    env[key] = join(root, sub);
    mkdirSync(env[key]);
  }
  try {
    const start = startDirect(args, { name, env, cwd: root });
    let timer;
    const timedOut = new Promise((resolve) => {
      timer = setTimeout(() => resolve(null), timeoutMs);
    });
    const result = await Promise.race([start.exited, timedOut]);
    clearTimeout(timer);
    await start.stop(0);
    if (result === null)
      throw new Error(`The later start ${JSON.stringify(args)} was still running after ${timeoutMs} ms.`);
    const leftBehind = Object.values(folders).flatMap((sub) =>
      entries(join(root, sub)).map((e) => `${sub}/${e}`),
    );
    return { ...result, output: start.output(), leftBehind };
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}
