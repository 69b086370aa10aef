import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { resetTransport, setTransport, type IpcMessage } from '../ipc';
import { UpdateBanner } from './UpdateBanner';
import { UpdatesSection } from './UpdatesSection';
import { resetUpdateStore, useUpdateStore, type UpdateStore } from './updateStore';

type State = Partial<
  Pick<UpdateStore, 'status' | 'version' | 'progress' | 'error' | 'dismissed' | 'held'>
>;

const sent: IpcMessage[] = [];
let versionAnswer: { ok: boolean; value?: unknown; error?: unknown } = { ok: true, value: '0.7.0' };

beforeEach(() => {
  resetUpdateStore();
  sent.length = 0;
  versionAnswer = { ok: true, value: '0.7.0' };
  setTransport(async (message) => {
    sent.push(message);
    if (message.cmd === 'plugin:app|version') return JSON.stringify(versionAnswer);
    if (message.cmd === 'plugin:updater|check')
      return JSON.stringify({
        ok: true,
        value: { rid: 1, currentVersion: '0.7.0', version: '0.8.0', date: null, body: null },
      });
    if (message.cmd === 'plugin:process|restart') return new Promise(() => {});
    return JSON.stringify({ ok: true, value: null });
  });
});
afterEach(() => {
  cleanup();
  resetTransport();
});

const set = (state: State) => act(() => useUpdateStore.setState(state));
const buttons = () => screen.queryAllByRole('button').map((b) => b.textContent);

describe('UpdateBanner', () => {
  it('shows the text and buttons of each state, and nothing otherwise', () => {
    render(<UpdateBanner />);
    const cases: Array<{ state: State; text: string | null; buttons?: string[] }> = [
      {
        state: { status: 'available', version: '0.8.0', held: true },
        text: 'Vespra 0.8.0 is available.',
        buttons: ['Later', 'Update and restart'],
      },
      {
        state: { status: 'downloading', version: '0.8.0', progress: null, held: true },
        text: 'Downloading Vespra 0.8.0 · …',
        buttons: [],
      },
      {
        state: { status: 'downloading', version: '0.8.0', progress: 42, held: true },
        text: 'Downloading Vespra 0.8.0 · 42%',
        buttons: [],
      },
      {
        state: {
          status: 'error',
          version: '0.8.0',
          error: 'Could not download the update: timed out',
          held: true,
        },
        text: 'Update to 0.8.0 failed: Could not download the update: timed out',
        buttons: ['Later', 'Retry'],
      },
      // Nothing kept to retry: the failure belongs to the check, in Settings.
      {
        state: {
          status: 'error',
          version: '0.8.0',
          error: 'The update server answered 503.',
          held: false,
        },
        text: null,
      },
      { state: { status: 'error', version: null, error: 'x', held: false }, text: null },
      { state: { status: 'available', version: '0.8.0', held: true, dismissed: true }, text: null },
      { state: { status: 'up-to-date', version: '0.8.0', held: false }, text: null },
      { state: { status: 'checking', version: '0.8.0', held: true }, text: null },
      { state: { status: 'idle' }, text: null },
    ];
    for (const c of cases) {
      resetUpdateStore();
      set(c.state);
      const banner = document.querySelector('.update-banner');
      expect(
        banner?.querySelector('.update-banner-text')?.textContent ?? null,
        JSON.stringify(c.state),
      ).toBe(c.text);
      if (c.text) {
        expect(banner?.getAttribute('role')).toBe('status');
        expect(buttons()).toEqual(c.buttons);
      }
    }
  });

  it('"Later" hides it; the primary button installs the kept update', async () => {
    render(<UpdateBanner />);
    await act(() => useUpdateStore.getState().checkForUpdate());
    fireEvent.click(screen.getByRole('button', { name: 'Later' }));
    expect(document.querySelector('.update-banner')).toBeNull();
    set({ dismissed: false });
    fireEvent.click(screen.getByRole('button', { name: 'Update and restart' }));
    await waitFor(() => expect(sent.at(-1)?.cmd).toBe('plugin:process|restart'));
    expect(sent.map((m) => m.cmd)).toContain('plugin:updater|download_and_install');
  });
});

describe('UpdatesSection', () => {
  const hint = () => document.querySelector('.settings-hint')?.textContent;
  const notes = () =>
    [...document.querySelectorAll('.updates-note')].map((n) => [n.className, n.textContent]);

  it('names the running version once it is known and keeps "…" when it can\'t be read', async () => {
    versionAnswer = { ok: false, error: 'no' };
    const { unmount } = render(<UpdatesSection />);
    expect(hint()).toBe('Vespra … checks for a new version each time it starts.');
    await act(async () => {});
    expect(hint()).toBe('Vespra … checks for a new version each time it starts.');
    unmount();
    versionAnswer = { ok: true, value: '0.7.0' };
    render(<UpdatesSection />);
    await waitFor(() =>
      expect(hint()).toBe('Vespra 0.7.0 checks for a new version each time it starts.'),
    );
  });

  it('offers a check or the install, with the line under it, by state', () => {
    render(<UpdatesSection />);
    const cases: Array<{ state: State; button: string; disabled: boolean; notes: string[][] }> = [
      { state: { status: 'idle' }, button: 'Check for updates', disabled: false, notes: [] },
      { state: { status: 'checking' }, button: 'Checking…', disabled: true, notes: [] },
      {
        state: { status: 'up-to-date' },
        button: 'Check for updates',
        disabled: false,
        notes: [['updates-note', 'You have the latest version.']],
      },
      {
        state: { status: 'available', version: '0.8.0', held: true, dismissed: true },
        button: 'Install 0.8.0 and restart',
        disabled: false,
        notes: [],
      },
      {
        state: { status: 'downloading', version: '0.8.0', held: true },
        button: 'Check for updates',
        disabled: true,
        notes: [['updates-note', 'Downloading 0.8.0…']],
      },
      {
        state: {
          status: 'error',
          version: '0.8.0',
          error: 'The update is signed with another key; nothing was installed.',
          held: true,
        },
        button: 'Install 0.8.0 and restart',
        disabled: false,
        notes: [
          [
            'updates-note updates-error',
            'The update is signed with another key; nothing was installed.',
          ],
        ],
      },
      {
        state: {
          status: 'error',
          version: '0.8.0',
          error: 'The update server answered 503.',
          held: false,
        },
        button: 'Check for updates',
        disabled: false,
        notes: [['updates-note updates-error', 'The update server answered 503.']],
      },
    ];
    for (const c of cases) {
      resetUpdateStore();
      set(c.state);
      const [button] = screen.getAllByRole('button');
      expect(button.textContent, JSON.stringify(c.state)).toBe(c.button);
      expect((button as HTMLButtonElement).disabled).toBe(c.disabled);
      expect(notes()).toEqual(c.notes);
    }
  });

  it('"Check for updates" checks without the silent flag; twice quickly is one check', async () => {
    render(<UpdatesSection />);
    const button = screen.getByRole('button', { name: 'Check for updates' });
    fireEvent.click(button);
    fireEvent.click(button);
    await waitFor(() =>
      expect(screen.getByRole('button').textContent).toBe('Install 0.8.0 and restart'),
    );
    expect(sent.filter((m) => m.cmd === 'plugin:updater|check')).toHaveLength(1);
  });
});
