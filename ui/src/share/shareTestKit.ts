// The share tests' world: the fake account and API services, and a test host signed in to them in
// a keyring of its own (the refresh token's entry is the account tests' too).
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { act } from '@testing-library/react';
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { startAccountService, type AccountService } from '../../../tests/fakes/account_service.mjs';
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
    world = {
      fake,
      host,
      opened: () => (existsSync(openerLog) ? readFileSync(openerLog, 'utf8').split('\n').filter(Boolean) : []),
      signIn: async () => void (await host.invoke('auth_sign_in')),
      signOut: async () => void (await host.invoke('auth_sign_out')),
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
