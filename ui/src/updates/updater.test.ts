// The page's updater calls against the real native side (the stdio test host), its release
// manifest served by a fake of ours on 127.0.0.1.
import { createServer, type Server } from 'node:http';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { invoke } from '../ipc';
import { hostExecutable, setupHost } from '../test/host';
import { resetUpdateStore, useUpdateStore } from './updateStore';
import { checkUpdate } from './updater';

// A public key only (its secret half was thrown away): the check reads no signature.
const PUBKEY =
  'dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQUExOUM1NzRGMDFCQUJGOQpSV1Q1cXh2d2RNVVpxb1o4QkZOZ1I3aXltZThMTm9QT0k1M0c1b0NLejQ4dFBzS3huSW1TRVBOaQo=';

describe.skipIf(!hostExecutable())('the updater through the native side', () => {
  let server: Server;
  let manifest: { status: number; body: string };
  const env: Record<string, string> = {};
  beforeAll(async () => {
    server = createServer((_req, res) => {
      res.writeHead(manifest.status, { 'Content-Type': 'application/json' });
      res.end(manifest.body);
    });
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    const { port } = server.address() as { port: number };
    env.VESPRA_TEST_UPDATER_ENDPOINT = `http://127.0.0.1:${port}/latest.json`;
    env.VESPRA_TEST_UPDATER_PUBKEY = PUBKEY;
  });
  afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));
  const host = setupHost({ env });
  beforeEach(resetUpdateStore);

  const release = (version: string, url = 'http://127.0.0.1:9/vespra.gz') =>
    JSON.stringify({
      version,
      notes: 'Faster runs',
      pub_date: '2026-03-01T10:00:00Z',
      platforms: {
        'linux-x86_64': { url, signature: 'c2ln' },
        'linux-aarch64': { url, signature: 'c2ln' },
      },
    });

  it('answers a handle for a newer release and null otherwise', async () => {
    manifest = { status: 200, body: release('v0.8.0') };
    await expect(checkUpdate()).resolves.toEqual({
      rid: expect.any(Number),
      currentVersion: '0.7.0',
      version: '0.8.0',
      date: '2026-03-01T10:00:00Z',
      body: 'Faster runs',
    });
    manifest = { status: 200, body: release('0.7.0') };
    await expect(checkUpdate()).resolves.toBeNull();
  });

  it('drives the store: silent failures show nothing, a manual one its sentence', async () => {
    manifest = { status: 503, body: 'down' };
    await useUpdateStore.getState().checkForUpdate({ silent: true });
    expect(useUpdateStore.getState()).toMatchObject({ status: 'idle', error: null });
    await useUpdateStore.getState().checkForUpdate();
    expect(useUpdateStore.getState()).toMatchObject({
      status: 'error',
      error: 'The update server answered 503.',
    });
    manifest = { status: 200, body: release('0.8.0', 'http://releases.example/vespra.gz') };
    await useUpdateStore.getState().checkForUpdate();
    expect(useUpdateStore.getState().error).toBe(
      'Update addresses must use https: http://releases.example/vespra.gz',
    );
  });

  it('refuses the commands the page never calls, and an install of no kept update', async () => {
    await expect(invoke('plugin:updater|download')).rejects.toBe('Command download not found');
    await expect(invoke('plugin:updater|install')).rejects.toBe('Command install not found');
    await expect(invoke('plugin:updater|download_and_install', { rid: 999 })).rejects.toBe(
      'This update is no longer available. Check again.',
    );
    await expect(invoke('plugin:updater|download_and_install', { rid: 'x' })).rejects.toBe(
      'invalid args `rid` for command `plugin:updater|download_and_install`: ' +
        'invalid type: string "x", expected u64',
    );
    expect(host().stderr()).toBe('');
  });
});
