import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { dispatch, resetTransport, setTransport, type IpcEvent, type IpcMessage } from '../ipc';
import { progressPercent } from './progress';
import {
  bannerShown,
  INITIAL_UPDATE_STATE,
  installOffered,
  resetUpdateStore,
  useUpdateStore,
  type UpdateStore,
} from './updateStore';
import { UPDATE_PROGRESS, UPDATE_STARTED, type UpdateHandle } from './updater';

type Answer = { ok: true; value: unknown } | { ok: false; error: unknown };
const ok = (value: unknown = null): Answer => ({ ok: true, value });
const fail = (error: string): Answer => ({ ok: false, error });

const offer = (version: string, rid = 1): UpdateHandle => ({
  rid,
  currentVersion: '0.7.0',
  version,
  date: null,
  body: 'Notes',
});

// The native side as the store meets it: answers scripted per command, download events
// dispatched before the install's answer, as the native side delivers them.
function fakeNative() {
  const sent: IpcMessage[] = [];
  const script = {
    check: (): Answer | Promise<Answer> => ok(null),
    events: [] as IpcEvent[],
    install: (): Answer | Promise<Answer> => ok(null),
    restart: (): Answer | Promise<Answer> => ok(null),
  };
  setTransport(async (message) => {
    sent.push(message);
    let answer: Answer;
    switch (message.cmd) {
      case 'plugin:updater|check':
        answer = await script.check();
        break;
      case 'plugin:updater|download_and_install':
        dispatch(script.events);
        answer = await script.install();
        break;
      case 'plugin:process|restart':
        answer = await script.restart();
        break;
      default:
        answer = ok(null); // listen, unlisten
    }
    return JSON.stringify(answer);
  });
  const commands = () => sent.map((m) => m.cmd);
  return { sent, script, commands };
}

const store = () => useUpdateStore.getState();
const view = () => {
  const { status, version, progress, error, dismissed, held } = store();
  return { status, version, progress, error, dismissed, held };
};

function held<T>() {
  let release!: (value: T) => void;
  const promise = new Promise<T>((resolve) => (release = resolve));
  return { promise, release };
}

beforeEach(resetUpdateStore);
afterEach(resetTransport);

describe('checkForUpdate', () => {
  it('follows the state table for found, nothing and failures, silent or not', async () => {
    const native = fakeNative();
    const cases: Array<{
      answer: Answer;
      silent: boolean;
      expected: Partial<ReturnType<typeof view>>;
    }> = [
      {
        answer: ok(offer('0.8.0')),
        silent: true,
        expected: { status: 'available', version: '0.8.0', held: true },
      },
      { answer: ok(null), silent: true, expected: { status: 'idle', version: null, held: false } },
      { answer: ok(null), silent: false, expected: { status: 'up-to-date', held: false } },
      {
        answer: fail('Could not reach the update server: timed out'),
        silent: true,
        expected: { status: 'idle', error: null },
      },
      {
        answer: fail('Could not reach the update server: timed out'),
        silent: false,
        expected: { status: 'error', error: 'Could not reach the update server: timed out' },
      },
    ];
    for (const c of cases) {
      resetUpdateStore();
      native.script.check = () => c.answer;
      await store().checkForUpdate({ silent: c.silent });
      expect(view(), JSON.stringify(c)).toMatchObject(c.expected);
    }
  });

  it('shows nothing for a failed silent check at start', async () => {
    fakeNative().script.check = () => fail('Updates are not set up in this build.');
    await store().checkForUpdate({ silent: true });
    expect(view()).toEqual(INITIAL_UPDATE_STATE);
    expect(bannerShown(store())).toBe(false);
  });

  it('starts one check at a time and none during a download', async () => {
    const native = fakeNative();
    const answer = held<Answer>();
    native.script.check = () => answer.promise;
    const first = store().checkForUpdate();
    const second = store().checkForUpdate();
    expect(store().status).toBe('checking');
    answer.release(ok(offer('0.8.0')));
    await Promise.all([first, second]);
    expect(native.commands()).toEqual(['plugin:updater|check']);

    const install = held<Answer>();
    native.script.install = () => install.promise;
    native.script.restart = () => new Promise(() => {}); // the process is replaced
    void store().installUpdate();
    await store().checkForUpdate();
    void store().installUpdate();
    expect(store().status).toBe('downloading');
    expect(native.commands().filter((c) => c !== 'plugin:event|listen')).toEqual([
      'plugin:updater|check',
    ]);
    install.release(ok());
  });

  it('shows the banner again after "Later" when a later check finds an update', async () => {
    fakeNative().script.check = () => ok(offer('0.8.0'));
    await store().checkForUpdate({ silent: true });
    store().dismiss();
    expect(bannerShown(store())).toBe(false);
    expect(installOffered(store())).toBe(true); // Settings still offers it
    await store().checkForUpdate();
    expect(store().dismissed).toBe(false);
    expect(bannerShown(store())).toBe(true);
  });
});

describe('installUpdate', () => {
  const started = (contentLength: number | null): IpcEvent => ({
    event: UPDATE_STARTED,
    payload: { contentLength },
  });
  const chunk = (chunkLength: number): IpcEvent => ({
    event: UPDATE_PROGRESS,
    payload: { chunkLength },
  });

  it('does nothing without a kept update', async () => {
    const native = fakeNative();
    await store().installUpdate();
    expect(native.sent).toEqual([]);
    expect(store().status).toBe('idle');
  });

  it('listens before it installs, follows the progress and restarts', async () => {
    const native = fakeNative();
    native.script.check = () => ok(offer('0.8.0', 7));
    await store().checkForUpdate({ silent: true });
    const seen: Array<number | null> = [];
    const stop = useUpdateStore.subscribe((s) => seen.push(s.progress));
    native.script.events = [started(1000), chunk(4), chunk(1), chunk(500), chunk(495)];
    const restarted = held<Answer>();
    native.script.restart = () => restarted.promise;
    const install = store().installUpdate();
    await new Promise((r) => setTimeout(r, 0));
    stop();
    expect(native.commands()).toEqual([
      'plugin:updater|check',
      'plugin:event|listen',
      'plugin:event|listen',
      'plugin:updater|download_and_install',
      'plugin:event|unlisten',
      'plugin:event|unlisten',
      'plugin:process|restart',
    ]);
    expect(native.sent[3]).toEqual({
      cmd: 'plugin:updater|download_and_install',
      args: { rid: 7 },
    });
    // 0.4 % rounds to 0, 0.5 % up to 1; the rest only when the percentage moves.
    expect(seen).toEqual([null, 0, 1, 51, 100]);
    expect(view()).toMatchObject({ status: 'downloading', progress: 100, error: null });
    restarted.release(fail('Could not restart Vespra: No such file or directory'));
    await install;
    expect(view()).toMatchObject({
      status: 'error',
      error: 'Could not restart Vespra: No such file or directory',
    });
  });

  it('keeps the progress unknown without a total and caps it at 100', async () => {
    const native = fakeNative();
    native.script.check = () => ok(offer('0.8.0'));
    await store().checkForUpdate();
    native.script.restart = () => new Promise(() => {});
    const progressAfter = async (events: IpcEvent[]) => {
      native.script.events = events;
      // The restart never answers, so the next install needs the status back.
      useUpdateStore.setState({ status: 'available' });
      void store().installUpdate();
      await new Promise((r) => setTimeout(r, 0));
      return store().progress;
    };
    expect(await progressAfter([started(null), chunk(10), chunk(10)])).toBeNull();
    expect(await progressAfter([started(0), chunk(10)])).toBeNull();
    expect(await progressAfter([chunk(10)])).toBeNull();
    expect(await progressAfter([started(10), chunk(10), chunk(5)])).toBe(100);
    expect(await progressAfter([started(3), chunk(1)])).toBe(33);
    expect(await progressAfter([started(3), chunk(2)])).toBe(67);
  });

  it('a failed install shows its error and keeps the update for "Retry"', async () => {
    const native = fakeNative();
    native.script.check = () => ok(offer('0.8.0', 3));
    await store().checkForUpdate({ silent: true });
    store().dismiss();
    native.script.install = () =>
      fail('The update is signed with another key; nothing was installed.');
    await store().installUpdate();
    expect(view()).toEqual({
      status: 'error',
      version: '0.8.0',
      progress: null,
      error: 'The update is signed with another key; nothing was installed.',
      dismissed: false,
      held: true,
    });
    expect(bannerShown(store())).toBe(true);
    expect(installOffered(store())).toBe(true);

    native.script.install = () => ok();
    native.script.restart = () => new Promise(() => {});
    void store().installUpdate();
    await new Promise((r) => setTimeout(r, 0));
    expect(
      native.commands().filter((c) => c === 'plugin:updater|download_and_install'),
    ).toHaveLength(2);
    expect(native.commands().at(-1)).toBe('plugin:process|restart');
  });

  it('after a check that found nothing, a failed check is a check failure with nothing to retry', async () => {
    const native = fakeNative();
    native.script.check = () => ok(offer('0.8.0'));
    await store().checkForUpdate();
    native.script.check = () => ok(null);
    await store().checkForUpdate();
    expect(view()).toMatchObject({ status: 'up-to-date', version: '0.8.0', held: false });
    native.script.check = () => fail('The update server answered 503.');
    await store().checkForUpdate();
    const state: UpdateStore = store();
    expect(view()).toMatchObject({
      status: 'error',
      version: '0.8.0',
      error: 'The update server answered 503.',
    });
    expect(bannerShown(state)).toBe(false);
    expect(installOffered(state)).toBe(false);
    const before = native.sent.length;
    await store().installUpdate();
    expect(native.sent.length).toBe(before);
  });
});

describe('progressPercent', () => {
  it('rounds halves up, caps at 100 and is unknown without a total', () => {
    const cases: Array<[number, number, number | null]> = [
      [0, 0, null],
      [10, 0, null],
      [0, 100, 0],
      [1, 200, 1], // 0.5
      [1, 201, 0], // 0.497…
      [1, 8, 13], // 12.5
      [29, 200, 15], // 14.5, where floating point gives 14.499…
      [99, 100, 99],
      [1999, 2000, 100], // 99.95
      [100, 100, 100],
      [250, 100, 100],
      [512 * 2 ** 20 - 1, 512 * 2 ** 20, 100],
    ];
    for (const [received, total, expected] of cases) {
      expect(progressPercent(received, total), `${received}/${total}`).toBe(expected);
    }
  });
});
