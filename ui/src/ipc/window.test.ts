import { afterEach, describe, expect, it, vi } from 'vitest';
import { dispatch } from './events';
import { fakeTransport } from '../test/fakeTransport';
import { resetTransport, setTransport } from './transport';
import { CLOSE_REQUESTED, appVersion, onCloseRequested } from './window';

afterEach(() => resetTransport());

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('onCloseRequested', () => {
  it.each([
    ['true', () => true, true],
    ['true later', async () => true, true],
    ['false', () => false, false],
    ['nothing useful', () => 'yes' as unknown as boolean, false],
    ['by throwing', () => {
      throw new Error('guard failed');
    }, false],
  ])('answered %s: destroys the window only on true', async (_, handler, destroyed) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = fakeTransport();
    setTransport(fake.transport);
    const unlisten = await onCloseRequested(handler);
    dispatch([{ event: CLOSE_REQUESTED, payload: null }]);
    await settle();
    await unlisten();
    const commands = fake.sent.map((m) => m.cmd);
    expect(commands.includes('plugin:window|destroy')).toBe(destroyed);
    expect(commands[0]).toBe('plugin:event|listen');
  });
});

describe('appVersion', () => {
  it('asks the app plugin', async () => {
    const fake = fakeTransport(() => ({ ok: true, value: '0.7.0' }));
    setTransport(fake.transport);
    await expect(appVersion()).resolves.toBe('0.7.0');
    expect(fake.sent).toEqual([{ cmd: 'plugin:app|version', args: {} }]);
  });
});
