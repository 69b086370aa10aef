// Starts the native stdio test host, so page modules meet the real router, states and plugins.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { chmod, mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { clearTimeout, setTimeout } from 'node:timers';
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { resetTransport, setTransport } from '../ipc';
import type { Envelope, IpcEvent } from '../ipc';

export const CALL_TIMEOUT_MS = 10_000;
const READY_TIMEOUT_MS = 10_000;
const EXIT_GRACE_MS = 5_000;
const STDERR_SHOWN = 16_000;

export interface HostCallOptions {
  origin?: string; // simulates a remote page, e.g. "https://x.example"
  window?: string; // calling window label
}

export interface HostMessage extends HostCallOptions {
  cmd: string;
  args?: Record<string, unknown>;
  bytes?: number[];
}

export type EventBatchListener = (batch: IpcEvent[]) => void;

export interface TestHost {
  /** Resolves to the command's value; rejects with its error value (normally the sentence). */
  invoke<T = unknown>(
    cmd: string,
    args?: Record<string, unknown> | Uint8Array,
    opts?: HostCallOptions,
  ): Promise<T>;
  /** Sends one call and resolves to the host's envelope, whatever it says. */
  call(message: HostMessage): Promise<Envelope>;
  onEvents(listener: EventBatchListener): () => void;
  stderr(): string;
  close(): Promise<void>;
  /** The application's data folder (holds vespra.db). */
  dataDir: string;
  xdgDataHome: string;
  xdgConfigHome: string;
  xdgRuntimeDir: string;
  home: string;
}

export interface StartHostOptions {
  env?: Record<string, string>; // extra variables, e.g. addresses of fake services
  /**
   * Runs the host in a D-Bus session of its own with an unlocked keyring in its fresh folders, for
   * a file whose credential entries other files use too (the account's refresh token).
   */
  ownKeyring?: boolean;
}

// The keyring password only has to be non-empty; the keyring lives in the host's fresh folders.
const OWN_KEYRING_SCRIPT = `
printf %s vespra-page-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
gdbus wait --session --timeout 10 org.freedesktop.secrets >/dev/null 2>&1 || { echo "no Secret Service" >&2; exit 1; }
exec "$0"`;

// Hosts still running when the worker exits are killed, whatever the tests did. One set per
// process, however often the test runner evaluates this module.
const LIVE = Symbol.for('vespra.testHosts');
type HostRegistry = { [LIVE]?: Set<ChildProcessWithoutNullStreams> };
function liveHosts(): Set<ChildProcessWithoutNullStreams> {
  const registry = process as unknown as HostRegistry;
  if (!registry[LIVE]) {
    const set = new Set<ChildProcessWithoutNullStreams>();
    registry[LIVE] = set;
    process.once('exit', () => {
      for (const child of set) child.kill('SIGKILL');
    });
  }
  return registry[LIVE];
}

export function hostExecutable(): string | undefined {
  return process.env.VESPRA_TEST_HOST || undefined;
}

function tail(text: string): string {
  return text.length > STDERR_SHOWN ? `…${text.slice(-STDERR_SHOWN)}` : text;
}

async function makeDirs() {
  const root = await mkdtemp(join(tmpdir(), 'vespra-host-'));
  const dirs = {
    root,
    xdgDataHome: join(root, 'data'),
    xdgConfigHome: join(root, 'config'),
    xdgRuntimeDir: join(root, 'runtime'),
    home: join(root, 'home'),
  };
  for (const dir of [dirs.xdgDataHome, dirs.xdgConfigHome, dirs.xdgRuntimeDir, dirs.home]) {
    await mkdir(dir, { mode: 0o700 });
  }
  await chmod(dirs.xdgRuntimeDir, 0o700); // mkdir's mode is filtered by the umask
  return dirs;
}

export async function startHost(options: StartHostOptions = {}): Promise<TestHost> {
  const executable = hostExecutable();
  if (!executable) throw new Error('VESPRA_TEST_HOST is not set to the test host executable.');
  const dirs = await makeDirs();

  const [program, args]: [string, string[]] = options.ownKeyring
    ? ['dbus-run-session', ['--', 'sh', '-c', OWN_KEYRING_SCRIPT, executable]]
    : [executable, []];
  const child = spawn(program, args, {
    env: {
      ...process.env,
      ...options.env,
      XDG_DATA_HOME: dirs.xdgDataHome,
      XDG_CONFIG_HOME: dirs.xdgConfigHome,
      XDG_RUNTIME_DIR: dirs.xdgRuntimeDir,
      HOME: dirs.home,
    },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const live = liveHosts();
  live.add(child);

  let stderr = '';
  let exited: string | undefined; // why the host is gone, once it is
  let nextId = 0;
  const pending = new Map<number, { resolve: (e: Envelope) => void; reject: (e: Error) => void }>();
  const listeners = new Set<EventBatchListener>();

  let markReady!: () => void;
  let failReady!: (e: Error) => void;
  const ready = new Promise<void>((resolve, reject) => {
    markReady = resolve;
    failReady = reject;
  });

  const fail = (reason: string) => {
    const error = new Error(`${reason}\n--- test host stderr ---\n${tail(stderr)}`);
    failReady(error);
    for (const call of pending.values()) call.reject(error);
    pending.clear();
  };

  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk: string) => {
    stderr += chunk;
  });
  child.stdin.on('error', () => {}); // a dead host shows up through 'exit'
  const closed = new Promise<void>((resolve) => {
    child.once('error', (error) => {
      live.delete(child);
      exited = `The test host ${executable} couldn't be started: ${error.message}`;
      fail(exited);
      resolve();
    });
    child.once('close', (code, signal) => {
      live.delete(child);
      exited = `The test host exited (${signal ?? `code ${code}`}).`;
      fail(exited);
      resolve();
    });
  });

  const onLine = (line: string) => {
    if (line.trim() === '') return;
    let message: Record<string, unknown>;
    try {
      message = JSON.parse(line) as Record<string, unknown>;
    } catch {
      fail(`The test host wrote a line that isn't JSON: ${line.slice(0, 200)}`);
      return;
    }
    if (message.ready === true) {
      markReady();
    } else if (Array.isArray(message.events)) {
      for (const listener of [...listeners]) {
        try {
          listener(message.events as IpcEvent[]);
        } catch (error) {
          console.error('A test host event listener failed:', error);
        }
      }
    } else if (typeof message.id === 'number' && pending.has(message.id)) {
      const call = pending.get(message.id)!;
      pending.delete(message.id);
      call.resolve(
        message.ok === true
          ? {
              ok: true,
              value: message.value ?? null,
              ...(Array.isArray(message.texts) ? { texts: message.texts as string[] } : {}),
            }
          : { ok: false, error: message.error },
      );
    } else {
      fail(`The test host wrote an unexpected line: ${line.slice(0, 200)}`);
    }
  };
  createInterface({ input: child.stdout, crlfDelay: Infinity }).on('line', onLine);

  const readyTimer = setTimeout(
    () => fail(`The test host wasn't ready within ${READY_TIMEOUT_MS / 1000} s.`),
    READY_TIMEOUT_MS,
  );

  const close = async () => {
    clearTimeout(readyTimer);
    if (!exited) {
      child.stdin.end();
      const killTimer = setTimeout(() => child.kill('SIGKILL'), EXIT_GRACE_MS);
      await closed;
      clearTimeout(killTimer);
    }
    await rm(dirs.root, { recursive: true, force: true });
  };

  try {
    await ready;
  } catch (error) {
    child.kill('SIGKILL');
    await close();
    throw error;
  } finally {
    clearTimeout(readyTimer);
  }

  const call = (message: HostMessage): Promise<Envelope> => {
    if (exited) return Promise.reject(new Error(`${exited}\n${tail(stderr)}`));
    const id = ++nextId;
    return new Promise<Envelope>((resolve, reject) => {
      const timer = setTimeout(() => {
        pending.delete(id);
        reject(
          new Error(
            `The test host didn't answer ${message.cmd} within ${CALL_TIMEOUT_MS / 1000} s.\n` +
              `--- test host stderr ---\n${tail(stderr)}`,
          ),
        );
      }, CALL_TIMEOUT_MS);
      pending.set(id, {
        resolve: (e) => (clearTimeout(timer), resolve(e)),
        reject: (e) => (clearTimeout(timer), reject(e)),
      });
      child.stdin.write(`${JSON.stringify({ id, ...message })}\n`);
    });
  };

  return {
    async invoke<T>(cmd: string, args?: Record<string, unknown> | Uint8Array, opts?: HostCallOptions) {
      const body = args instanceof Uint8Array ? { bytes: Array.from(args) } : { args: args ?? {} };
      const envelope = await call({ cmd, ...body, ...opts });
      if (!envelope.ok) throw envelope.error;
      return envelope.value as T;
    },
    call,
    onEvents(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    stderr: () => stderr,
    close,
    dataDir: join(dirs.xdgDataHome, 'com.holvik.vespra'),
    ...dirs,
  };
}

/**
 * Routes the page's command channel to the host and its event batches to the page's dispatcher,
 * exactly as the window does. Returns a function that undoes both.
 */
export function useHostTransport(host: TestHost): () => void {
  setTransport(async (message) => JSON.stringify(await host.call(message)));
  const stop = host.onEvents((batch) => globalThis.__vespraIpc?.dispatch(batch));
  return () => {
    stop();
    resetTransport();
  };
}

/**
 * Per test file: starts a host before the tests, plugs it into the page client, prints its stderr
 * when a test fails and ends it after the tests. Returns a getter for the running host.
 */
export function setupHost(options: StartHostOptions = {}): () => TestHost {
  let host: TestHost | undefined;
  let unplug: (() => void) | undefined;
  beforeAll(async () => {
    host = await startHost(options);
    unplug = useHostTransport(host);
  });
  beforeEach(({ onTestFailed }) => {
    onTestFailed(() => {
      if (host) process.stderr.write(`--- test host stderr ---\n${tail(host.stderr())}\n`);
    });
  });
  afterAll(async () => {
    unplug?.();
    await host?.close();
  });
  return () => {
    if (!host) throw new Error('The test host is not running.');
    return host;
  };
}
