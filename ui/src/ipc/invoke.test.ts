import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke, invokeWithTexts } from './invoke';
import { fakeTransport } from '../test/fakeTransport';
import { resetTransport, setTransport } from './transport';

afterEach(() => {
  resetTransport();
  delete window.webkit;
});

const rejection = (p: Promise<unknown>) => p.then(() => 'resolved', (e: unknown) => e);

describe('invoke', () => {
  it.each([
    ['named arguments', { template: '{{a}}' }, { cmd: 'c', args: { template: '{{a}}' } }],
    ['no arguments', undefined, { cmd: 'c', args: {} }],
    ['a byte array', new Uint8Array([0, 7, 255]), { cmd: 'c', bytes: [0, 7, 255] }],
    ['an ArrayBuffer', new Uint8Array([1, 2]).buffer, { cmd: 'c', bytes: [1, 2] }],
  ])('sends %s as the native side expects', async (_, args, expected) => {
    const fake = fakeTransport();
    setTransport(fake.transport);
    await invoke('c', args);
    expect(fake.sent).toEqual([expected]);
  });

  it.each([
    ['a list', ['a', 'b']],
    ['null', null],
    ['text', 'C:\\path "quoted"'],
  ])('resolves the envelope value: %s', async (_, value) => {
    setTransport(fakeTransport(() => ({ ok: true, value })).transport);
    await expect(invoke('c')).resolves.toEqual(value);
  });

  it('takes the texts an answer carries beside its value, from the window and from the test host', async () => {
    const envelope = JSON.stringify({ ok: true, value: { n: 1 } });
    setTransport(() => Promise.resolve([envelope, 'first', '']));
    await expect(invokeWithTexts('c')).resolves.toEqual({ value: { n: 1 }, texts: ['first', ''] });
    setTransport(() => Promise.resolve(JSON.stringify({ ok: true, value: 2, texts: ['t'] })));
    await expect(invokeWithTexts('c')).resolves.toEqual({ value: 2, texts: ['t'] });
    setTransport(() => Promise.resolve(envelope));
    await expect(invokeWithTexts('c')).resolves.toEqual({ value: { n: 1 }, texts: [] });
  });

  it.each([
    ['a list holding other than text', [JSON.stringify({ ok: true, value: 1 }), 7]],
    ['an empty list', []],
    ['texts that are not a list of text', JSON.stringify({ ok: true, value: 1, texts: [1] })],
  ])('refuses an answer that is %s', async (_, reply) => {
    setTransport(() => Promise.resolve(reply));
    expect(await rejection(invoke('c'))).toBe("The command c got an answer that isn't readable.");
  });

  it('rejects with the sentence itself, not an Error', async () => {
    setTransport(fakeTransport(() => ({ ok: false, error: 'Command nope not found' })).transport);
    const error = await rejection(invoke('nope'));
    expect(error).toBe('Command nope not found');
  });

  it('passes a non-text error value through unchanged', async () => {
    setTransport(fakeTransport(() => ({ ok: false, error: { code: 3 } })).transport);
    expect(await rejection(invoke('c'))).toEqual({ code: 3 });
  });

  it.each([
    ['an Error', new Error('handler ipc is gone'), 'handler ipc is gone'],
    ['a string', 'plain text', 'plain text'],
  ])('turns a failing transport (%s) into its message text', async (_, thrown, expected) => {
    setTransport(() => Promise.reject(thrown));
    expect(await rejection(invoke('c'))).toBe(expected);
  });

  it.each([
    ['text that is not JSON', 'nonsense'],
    ['JSON without ok', '{"value": 1}'],
    ['nothing', undefined],
  ])('rejects with a sentence when the answer is %s', async (_, reply) => {
    setTransport(async () => reply);
    expect(await rejection(invoke('c'))).toBe("The command c got an answer that isn't readable.");
  });

  it('uses the window message handler "ipc" by default', async () => {
    const postMessage = vi.fn(async () => '{"ok":true,"value":"0.7.0"}');
    window.webkit = { messageHandlers: { ipc: { postMessage } } };
    await expect(invoke('plugin:app|version')).resolves.toBe('0.7.0');
    expect(postMessage).toHaveBeenCalledWith({ cmd: 'plugin:app|version', args: {} });
  });

  it('rejects with a sentence outside the window', async () => {
    expect(await rejection(invoke('c'))).toBe("The command channel isn't available in this page.");
  });
});
