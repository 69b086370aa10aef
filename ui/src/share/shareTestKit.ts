// The share tests' world: the fake account and API services, and a test host signed in to them in
// a keyring of its own (the refresh token's entry is the account tests' too).
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { act } from '@testing-library/react';
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { startAccountService, type AccountService } from '../../../tests/fakes/account_service.mjs';
import { setTransport } from '../ipc';
import { hostExecutable, startHost, useHostTransport, type TestHost } from '../test/host';
import { useToastStore } from '../toast';
import { useShareStore } from './shareStore';

export const canRunShareHost = () => !!hostExecutable();

export interface ShareWorld {
  fake: AccountService;
  host: TestHost;
  /** Addresses the opener was given, in order. */
  opened(): string[];
  signIn(): Promise<void>;
  signOut(): Promise<void>;
  /**
   * Starts the program again with `args`, as a browser or desktop does for a link: it hands them
   * to the running host and exits. Resolves to its exit code.
   */
  secondStart(args: string[]): Promise<number | null>;
  /** Resolves once the page has the next answer to `cmd`. */
  answered(cmd: string): Promise<void>;
}

/** Per test file: the fake, a signed-in host plugged into the page, and a fresh share store per test. */
export function setupShareWorld(): () => ShareWorld {
  let world: ShareWorld | undefined;
  let unplug: (() => void) | undefined;
  const logDir = mkdtempSync(join(tmpdir(), 'vespra-share-'));
  const openerLog = join(logDir, 'opened.txt');

  beforeAll(async () => {
    const fake = await startAccountService();
    const host = await startHost({
      ownKeyring: true,
      env: {
        VESPRA_TEST_CORE_URL: fake.origin,
        VESPRA_TEST_API_URL: fake.origin,
        VESPRA_TEST_BROWSER: 'follow',
        VESPRA_TEST_OPENER_LOG: openerLog,
      },
    });
    unplug = useHostTransport(host);
    // The page's channel as useHostTransport makes it, telling waiters when an answer is in.
    const waiters: Array<{ cmd: string; done: () => void }> = [];
    setTransport(async (message) => {
      const envelope = await host.call(message);
      for (const w of waiters.filter((x) => x.cmd === message.cmd)) {
        waiters.splice(waiters.indexOf(w), 1);
        w.done();
      }
      return JSON.stringify(envelope);
    });
    world = {
      fake,
      host,
      opened: () => (existsSync(openerLog) ? readFileSync(openerLog, 'utf8').split('\n').filter(Boolean) : []),
      signIn: async () => void (await host.invoke('auth_sign_in')),
      signOut: async () => void (await host.invoke('auth_sign_out')),
      answered: (cmd) => new Promise((done) => waiters.push({ cmd, done })),
      secondStart: (args) =>
        new Promise((resolve, reject) => {
          const child = spawn(hostExecutable()!, args, {
            env: {
              ...process.env,
              XDG_DATA_HOME: host.xdgDataHome,
              XDG_CONFIG_HOME: host.xdgConfigHome,
              XDG_RUNTIME_DIR: host.xdgRuntimeDir,
              HOME: host.home,
            },
            stdio: 'ignore',
          });
          const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
          child.once('error', reject);
          child.once('exit', (code) => {
            clearTimeout(timer);
            resolve(code);
          });
        }),
    };
    await world.signIn();
  });
  beforeEach(() => {
    useShareStore.setState(useShareStore.getInitialState(), true);
    world?.fake.clearShares();
    if (world) world.fake.requests.length = 0;
  });
  afterAll(async () => {
    unplug?.();
    await world?.host.close();
    await world?.fake.close();
    rmSync(logDir, { recursive: true, force: true });
  });
  return () => {
    if (!world) throw new Error('The share test world is not running.');
    return world;
  };
}

/** The visible toasts as "kind: message". */
export const toastTexts = () => useToastStore.getState().toasts.map((t) => `${t.kind}: ${t.message}`);

/** Answers any open question and clears the toasts. */
export function resetToasts(): void {
  const toasts = useToastStore.getState();
  act(() => {
    toasts.answer(false);
    for (const t of toasts.toasts) toasts.dismiss(t.id);
  });
}
