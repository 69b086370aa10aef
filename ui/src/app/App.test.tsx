import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { CLOSE_REQUESTED, resetTransport, setTransport, type IpcMessage } from '../ipc';
import { fakeTransport } from '../test/fakeTransport';
import { useLibraryStore } from '../library/libraryStore';
import { usePaletteStore } from '../palette/paletteStore';
import { hostExecutable, setupHost } from '../test/host';
import { notify, useToastStore } from '../toast';
import { resetUpdateStore, useUpdateStore } from '../updates/updateStore';
import { App } from './App';
import { probeViews, quietSteps, renderApp, resetFrame, shownView } from '../test/frameTestKit';
import { ROUTES } from './routes';
import { registerDirtyCheck } from './unsavedChanges';

afterEach(resetFrame);

// Navigation from the library waits for the unsaved-changes check, so let it settle.
async function clickNav(title: string) {
  await act(async () => {
    fireEvent.click(screen.getByTitle(title));
  });
}

describe('without the native side', () => {
  beforeEach(() => setTransport(fakeTransport().transport));
  afterEach(() => resetTransport());

  describe('routes', () => {
    it.each(['/', '/nowhere', '/library/extra/depth'])(
      '%s is replaced by /library without a new history entry',
      (path) => {
        const { container, historyLength } = renderApp(path);
        expect(window.location.pathname).toBe('/library');
        expect(window.history.length).toBe(historyLength);
        expect(shownView(container)).toBe('library');
      },
    );

    it.each(Object.entries(ROUTES))('%s stays at %s', (key, path) => {
      const { container, historyLength } = renderApp(`${path}?prompt=p1`);
      expect(window.location.pathname).toBe(path);
      expect(window.location.search).toBe('?prompt=p1');
      expect(window.history.length).toBe(historyLength);
      expect(shownView(container)).toBe(key);
    });
  });

  describe('sidebar', () => {
    it('shows the brand, the five pages with their shortcuts and Search', async () => {
      const { container } = renderApp('/evaluate?prompt=x');
      const nav = screen.getByRole('navigation', { name: 'Main' });
      expect(nav.querySelector('.sidebar-brand')?.textContent).toBe('◈Vespra');
      const links = within(nav)
        .getAllByRole('button')
        .map((b) => [b.textContent, b.title, b.getAttribute('aria-current')]);
      expect(links).toEqual([
        ['◈Library', 'Library (Ctrl+1)', null],
        ['▶Runner', 'Runner (Ctrl+2)', null],
        ['▦Evaluate', 'Evaluate (Ctrl+3)', 'page'],
        ['⌛History', 'History (Ctrl+4)', null],
        ['⚙Settings', 'Settings (Ctrl+5)', null],
        ['SearchCtrl+K', 'Command palette', null],
      ]);
      // The sync indicator shows itself once somebody is signed in.
      expect(nav.querySelector('.sidebar-foot .sync-indicator')).toBeNull();

      await clickNav('History (Ctrl+4)');
      expect(window.location.pathname).toBe('/history');
      expect(shownView(container)).toBe('history');
    });

    it('keeps the overlays after the main area in their stacking order, toasts last', () => {
      useUpdateStore.setState({ status: 'available', version: '0.8.0', held: true });
      const { container } = renderApp('/library');
      const shell = container.querySelector('.app-shell')!;
      const after = () =>
        [...shell.children].slice(2).map((e) => e.getAttribute('data-reserved') ?? e.className);
      const rest = ['update-banner', 'toast-stack'];
      // The palette, the cheat sheet and the shared-prompt dialog exist only while shown.
      expect(after()).toEqual(rest);
      act(() => usePaletteStore.getState().show());
      expect(after()).toEqual(['overlay overlay-backdrop palette-backdrop', ...rest]);
      act(() => usePaletteStore.getState().setCheatSheet(true));
      expect(after()).toEqual(['overlay overlay-backdrop cheat-backdrop', ...rest]);
      act(() => usePaletteStore.getState().setCheatSheet(false));
      resetUpdateStore();
    });
  });

  describe('a view that fails to render', () => {
    it('shows the error panel, recovers on navigation, and fails again on return', async () => {
      const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
      let broken = true;
      const Broken = () => {
        if (broken) throw new Error('list exploded');
        return <section className="view" data-view="library" />;
      };
      const { container } = renderApp('/library', { views: probeViews({ library: Broken }) });

      const panel = screen.getByRole('alert');
      expect(within(panel).getByRole('heading').textContent).toBe('Something went wrong');
      expect(panel.textContent).toContain(
        'Saved prompts and run history are safe. Try again, or reload the window.',
      );
      expect(panel.querySelector('pre')?.textContent).toBe('list exploded');
      expect(logged).toHaveBeenCalledWith('Vespra render error', expect.any(Error), expect.any(String));

      await clickNav('Runner (Ctrl+2)');
      expect(screen.queryByText('Something went wrong')).toBeNull();
      expect(shownView(container)).toBe('runner');

      await clickNav('Library (Ctrl+1)');
      expect(screen.getByText('Something went wrong')).toBeTruthy();

      broken = false;
      fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
      expect(screen.queryByText('Something went wrong')).toBeNull();
      expect(shownView(container)).toBe('library');
    });
  });

  describe('start-up', () => {
    it('a failing model-settings step skips the library load and leaves a sticky toast', async () => {
      const error = vi.spyOn(notify, 'error');
      vi.spyOn(console, 'error').mockImplementation(() => {});
      const order: string[] = [];
      const loadLibrary = vi.fn(async () => {});
      const steps = quietSteps({
        initModelSettings: () => {
          order.push('model settings');
          return Promise.reject('Keychain unavailable: no secret service');
        },
        loadLibrary,
        initAccount: () => void order.push('account'),
        startSyncScheduler: () => {
          order.push('sync');
          return () => {};
        },
        checkForUpdate: () => void order.push('update'),
      });
      const { container } = renderApp('/library', { steps });
      await waitFor(() => expect(error).toHaveBeenCalled());

      expect(error).toHaveBeenCalledExactlyOnceWith(
        'Could not open the library: Keychain unavailable: no secret service',
        { duration: 0 },
      );
      expect(loadLibrary).not.toHaveBeenCalled();
      expect(order).toEqual(['model settings', 'account', 'sync', 'update']);
      // The frame still works.
      await clickNav('Settings (Ctrl+5)');
      expect(shownView(container)).toBe('settings');
    });

    it('a failing library load shows the same sticky toast', async () => {
      vi.spyOn(console, 'error').mockImplementation(() => {});
      renderApp('/library', { steps: quietSteps({ loadLibrary: () => Promise.reject(new Error('disk I/O error')) }) });
      await waitFor(() =>
        expect(useToastStore.getState().toasts.map((t) => t.message)).toEqual([
          'Could not open the library: disk I/O error',
        ]),
      );
    });

    it('starts once under StrictMode, and ends its listeners and the scheduler on unmount', async () => {
      const onFocus = vi.fn();
      const stop = vi.fn();
      const steps = quietSteps({
        initModelSettings: vi.fn(async () => {}),
        initAccount: vi.fn(),
        checkForUpdate: vi.fn(),
        onWindowFocus: onFocus,
        startSyncScheduler: () => stop,
      });
      window.history.replaceState(null, '', '/library');
      const { unmount } = render(
        <StrictMode>
          <App steps={steps} views={probeViews()} />
        </StrictMode>,
      );
      // The steps begin after the first frame.
      await waitFor(() => expect(steps.checkForUpdate).toHaveBeenCalled());
      for (const step of [steps.initModelSettings, steps.initAccount, steps.checkForUpdate]) {
        expect(step).toHaveBeenCalledTimes(1);
      }
      window.dispatchEvent(new Event('focus'));
      expect(onFocus).toHaveBeenCalledTimes(1);
      const stopsBefore = stop.mock.calls.length;
      unmount();
      expect(stop).toHaveBeenCalledTimes(stopsBefore + 1);
      window.dispatchEvent(new Event('focus'));
      expect(onFocus).toHaveBeenCalledTimes(1);
    });
  });
});

describe.skipIf(!hostExecutable())('with the native side', () => {
  const host = setupHost();
  const sent: IpcMessage[] = [];
  beforeAll(() => {
    setTransport(async (message) => {
      sent.push(message);
      // The host ends itself like a closed window would; the call is what this file checks.
      if (message.cmd === 'plugin:window|destroy') return '{"ok":true,"value":null}';
      return JSON.stringify(await host().call(message));
    });
  });

  const destroyCalls = () => sent.filter((m) => m.cmd === 'plugin:window|destroy').length;
  const listening = () => sent.some((m) => 'args' in m && m.args.event === CLOSE_REQUESTED);
  const requestClose = () =>
    act(() => host().invoke('plugin:event|emit', { event: CLOSE_REQUESTED, payload: null }));

  it('opens the real library at start: the first start seeds the examples and selects the first', async () => {
    renderApp('/library', { steps: quietSteps({ loadLibrary: () => useLibraryStore.getState().load() }) });
    await waitFor(() => expect(useLibraryStore.getState().prompts).toHaveLength(5));
    expect(useLibraryStore.getState().selectedId).toBe('9a7c3e10-5b2d-4f6e-8a31-000000000101');
    expect(useToastStore.getState().toasts).toEqual([]);
  });

  it('closes at once with nothing unsaved', async () => {
    renderApp('/runner');
    await waitFor(() => expect(listening()).toBe(true));
    const before = destroyCalls();
    await requestClose();
    await waitFor(() => expect(destroyCalls()).toBe(before + 1));
    expect(useToastStore.getState().confirm).toBeNull();
  });

  it('with unsaved edits asks first: Cancel keeps the window, Discard closes it', async () => {
    renderApp('/library');
    await waitFor(() => expect(listening()).toBe(true));
    const stop = registerDirtyCheck(() => 'Draft');
    try {
      const before = destroyCalls();
      await requestClose();
      await screen.findByRole('alertdialog');
      expect(screen.getByRole('alertdialog').textContent).toContain('"Draft" has changes that aren\'t saved.');
      fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
      await act(() => new Promise((r) => setTimeout(r, 50)));
      expect(destroyCalls()).toBe(before);

      await requestClose();
      fireEvent.click(await screen.findByRole('button', { name: 'Discard' }));
      await waitFor(() => expect(destroyCalls()).toBe(before + 1));
    } finally {
      stop();
    }
  });

  it('stops listening for close requests when the root unmounts', async () => {
    const { unmount } = renderApp('/library');
    await waitFor(() => expect(listening()).toBe(true));
    unmount();
    await waitFor(() =>
      expect(sent.some((m) => m.cmd === 'plugin:event|unlisten' && 'args' in m && m.args.event === CLOSE_REQUESTED)).toBe(true),
    );
  });
});
