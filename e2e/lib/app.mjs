// Starts the application under WebKitWebDriver, one driver and one session per launch, through a
// wrapper that records the application's pid, output and exit code.
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { spawnGroup } from './processes.mjs';
import { freePort } from './ports.mjs';
import { request, Session } from './webdriver.mjs';
import { waitFor } from './wait.mjs';
import { findWindow } from './window.mjs';
import { requestWindowClose } from './x11.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const wrapper = join(here, 'app-wrapper.sh');
let launches = 0;

export function outDir() {
  const out = process.env.VESPRA_OUT || join(here, '..', '..', 'out', 'e2e');
  mkdirSync(out, { recursive: true });
  return out;
}

// The built application; a relative VESPRA_APP is taken from the runner's working folder, so
// starts from other folders find it too.
export function appPath() {
  const app = process.env.VESPRA_APP;
  if (!app || !existsSync(app))
    throw new Error(`VESPRA_APP must name the built application (got "${app ?? ''}").`);
  return resolve(app);
}

const readText = (file) => (existsSync(file) ? readFileSync(file, 'utf8') : '');

async function startDriver(record, env) {
  for (let attempt = 1; ; attempt++) {
    const port = await freePort();
    const driver = spawnGroup('WebKitWebDriver', [`--port=${port}`], {
      log: join(record, 'webdriver.log'),
      env,
    });
    const base = `http://127.0.0.1:${port}`;
    const exited = new Promise((r) => driver.once('exit', () => r('exited')));
    const ready = waitFor(
      () => request(base, 'GET', '/status', undefined, { timeoutMs: 1000 }).then((v) => v.ready),
      {
        what: 'WebKitWebDriver to answer',
      },
    );
    // Another process may have taken the port in between: try another one.
    if ((await Promise.race([ready.catch(() => 'failed'), exited])) === true) return { driver, base };
    await driver.stopGroup(0);
    if (attempt === 3) throw new Error(`WebKitWebDriver did not start (see ${record}/webdriver.log).`);
  }
}

export class App {
  constructor({ name, record, driver, session }) {
    this.name = name;
    this.record = record;
    this.driver = driver;
    this.session = session;
  }

  get pid() {
    return Number(readText(join(this.record, 'pid')) || NaN);
  }
  // The exit code once the application has ended, else null.
  exitCode() {
    const text = readText(join(this.record, 'exit')).trim();
    return text === '' ? null : Number(text);
  }
  stdout() {
    return readText(join(this.record, 'stdout'));
  }
  stderr() {
    return readText(join(this.record, 'stderr'));
  }
  waitExit(timeoutMs = 20_000) {
    const exited = () => {
      const code = this.exitCode();
      return code === null ? null : { code };
    };
    return waitFor(exited, { timeoutMs, what: `${this.name} to exit` }).then((r) => r.code);
  }
  window() {
    return findWindow(this.pid);
  }
  // What the window manager does when the user clicks the close button.
  async requestClose() {
    await requestWindowClose(await this.window());
  }

  // Saves a screenshot of the page (or of the whole screen once the page is gone).
  async screenshot(name) {
    const dir = join(outDir(), 'screenshots');
    mkdirSync(dir, { recursive: true });
    const file = join(dir, `${name.replace(/[^\w.-]+/g, '_')}.png`);
    try {
      // WebKit takes the snapshot at the page's next frame, and a page at rest draws none: a
      // second of invisible animation makes sure one comes.
      await this.session
        .execute(
          `const el = document.createElement('div');
          el.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none';
          document.body.append(el);
          el.animate([{ opacity: 0 }, { opacity: 0.01 }], { duration: 1000 }).finished.then(() => el.remove());`,
        )
        .catch(() => {});
      writeFileSync(file, await this.session.screenshot());
    } catch {
      await promisify(execFile)('import', ['-window', 'root', file]).catch(() => {});
    }
    return file;
  }

  // Ends the session (which closes the window) and waits for the application to exit; resolves
  // to its exit code. Whatever is left is killed.
  async quit() {
    if (this.exitCode() === null) await this.session.delete().catch(() => {});
    let code = null;
    try {
      code = await this.waitExit(10_000);
    } finally {
      await this.driver.stopGroup();
    }
    return code;
  }
}

// Starts the application and a WebDriver session on its main view. `env` adds to the
// environment of the driver, and so of the application; `app` starts another copy of the program
// than $VESPRA_APP.
export async function launchApp({ name = 'app', env = {}, args = [], app = appPath() } = {}) {
  const label = `${basename(process.argv[1] ?? 'e2e', '.mjs')}-${++launches}-${name}`;
  const record = join(outDir(), 'apps', label);
  // An earlier run under the same $VESPRA_OUT left its exit code here, which would read as ours.
  rmSync(record, { recursive: true, force: true });
  mkdirSync(record, { recursive: true });
  const fullEnv = { ...process.env, ...env, VESPRA_APP: resolve(app), VESPRA_E2E_RECORD: record };
  const { driver, base } = await startDriver(record, fullEnv);
  let session;
  try {
    session = await Session.create(base, {
      'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation', ...args] },
    });
    await session.setTimeouts({ script: 30_000, pageLoad: 30_000, implicit: 0 });
  } catch (e) {
    await driver.stopGroup();
    const stderr = readText(join(record, 'stderr')).trim();
    throw new Error(`${e.message}${stderr ? `\napplication stderr:\n${stderr}` : ''}`);
  }
  return new App({ name: label, record, driver, session });
}

// Waits until the page has rendered into #root after its first load, and its handle on its own
// modules (window.__vespra, installed after the first frame) is there.
export async function waitForPage(session) {
  await waitFor(
    () =>
      session.execute(
        'return document.readyState === "complete" && !!document.querySelector("#root")?.childElementCount' +
          ' && !!window.__vespra',
      ),
    {
      what: 'the page to render',
    },
  );
}
