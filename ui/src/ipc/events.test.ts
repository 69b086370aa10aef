import { afterEach, describe, expect, it, vi } from 'vitest';
import { dispatch, listen } from './events';
import { fakeTransport } from '../test/fakeTransport';
import { resetTransport, setTransport } from './transport';
import type { IpcMessage } from './types';

afterEach(() => resetTransport());

let n = 0;
const uniqueEvent = () => `test-event-${++n}`;

describe('listen', () => {
  it('registers with the native side and resolves only once it acknowledged', async () => {
    let acknowledge!: () => void;
    const sent: IpcMessage[] = [];
    setTransport((m) => {
      sent.push(m);
      return new Promise((resolve) => {
        acknowledge = () => resolve('{"ok":true,"value":null}');
      });
    });
    const event = uniqueEvent();
    let settled = false;
    const registered = listen(event, () => {}).then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    acknowledge();
    await registered;
    expect(sent).toEqual([
      { cmd: 'plugin:event|listen', args: { event, handler: expect.any(Number) } },
    ]);
  });

  it('gives each registration its own id', async () => {
    const fake = fakeTransport();
    setTransport(fake.transport);
    await listen(uniqueEvent(), () => {});
    await listen(uniqueEvent(), () => {});
    const [a, b] = fake.sent.map((m) => ('args' in m ? m.args.handler : undefined));
    expect(a).not.toBe(b);
  });

  it('unlisten stops delivery and tells the native side, once', async () => {
    const fake = fakeTransport();
    setTransport(fake.transport);
    const event = uniqueEvent();
    const handler = vi.fn();
    const unlisten = await listen(event, handler);
    await unlisten();
    await unlisten();
    dispatch([{ event, payload: 1 }]);
    expect(handler).not.toHaveBeenCalled();
    const id = 'args' in fake.sent[0] ? fake.sent[0].args.handler : undefined;
    expect(fake.sent.slice(1)).toEqual([
      { cmd: 'plugin:event|unlisten', args: { event, eventId: id } },
    ]);
  });

  it('a refused registration rejects with the sentence and leaves no handler behind', async () => {
    setTransport(fakeTransport(() => ({ ok: false, error: 'Not allowed.' })).transport);
    const event = uniqueEvent();
    const handler = vi.fn();
    await expect(listen(event, handler)).rejects.toBe('Not allowed.');
    dispatch([{ event, payload: 1 }]);
    expect(handler).not.toHaveBeenCalled();
  });
});

describe('dispatch', () => {
  it('delivers a batch in emit order to every handler in registration order', async () => {
    setTransport(fakeTransport().transport);
    const [delta, result] = [uniqueEvent(), uniqueEvent()];
    const seen: string[] = [];
    await listen<string>(delta, (e) => seen.push(`first ${e.event} ${e.payload}`));
    await listen<string>(delta, (e) => seen.push(`second ${e.event} ${e.payload}`));
    await listen<string>(result, (e) => seen.push(`result ${e.payload}`));
    dispatch([
      { event: delta, payload: 'a' },
      { event: 'nobody-listens', payload: 'x' },
      { event: result, payload: 'done' },
      { event: delta, payload: 'b' },
    ]);
    expect(seen).toEqual([
      `first ${delta} a`,
      `second ${delta} a`,
      'result done',
      `first ${delta} b`,
      `second ${delta} b`,
    ]);
  });

  it('isolates throwing and rejecting handlers from the others', async () => {
    setTransport(fakeTransport().transport);
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const event = uniqueEvent();
    const after = vi.fn();
    await listen(event, () => {
      throw new Error('boom');
    });
    await listen(event, (() => Promise.reject(new Error('late boom'))) as () => void);
    await listen(event, after);
    dispatch([
      { event, payload: 1 },
      { event, payload: 2 },
    ]);
    await new Promise((r) => setTimeout(r, 0));
    expect(after.mock.calls.map(([e]) => e.payload)).toEqual([1, 2]);
    expect(logged).toHaveBeenCalledTimes(4);
  });

  it('skips malformed batches and items without losing the good ones', async () => {
    setTransport(fakeTransport().transport);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const event = uniqueEvent();
    const handler = vi.fn();
    await listen(event, handler);
    dispatch('not a batch');
    dispatch([null, 42, { payload: 1 }, { event, payload: 'kept' }]);
    expect(handler).toHaveBeenCalledExactlyOnceWith({ event, payload: 'kept' });
  });

  it('is what the native side reaches through window.__vespraIpc', async () => {
    setTransport(fakeTransport().transport);
    const event = uniqueEvent();
    const handler = vi.fn();
    await listen(event, handler);
    window.__vespraIpc?.dispatch([{ event, payload: { run_id: 'r' } }]);
    expect(handler).toHaveBeenCalledExactlyOnceWith({ event, payload: { run_id: 'r' } });
  });
});
