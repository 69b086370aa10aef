import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useLibraryStore } from '../library/libraryStore';
import { hostExecutable, setupHost } from '../test/host';
import { useToastStore } from '../toast';
import { DOWNLOAD_FAILED, DOWNLOAD_FINISHED } from './download';
import { renderApp, resetFrame } from '../test/frameTestKit';
import { ROUTE_VIEWS } from '../app/routeViews';
import type { PromptRow } from '../db';

const PROMPTS: PromptRow[] = [
  {
    id: 'p1',
    title: 'First "quoted"',
    content: 'Hello {{name}}\nline two',
    folder_id: null,
    tags: ['a', 'b'],
    description: '',
    is_favorite: true,
    use_count: 3,
    last_used_at: '2026-02-02T00:00:00.000Z',
    created_at: '2026-02-01T00:00:00.000Z',
    updated_at: '2026-02-03T00:00:00.000Z',
  },
];

const toastTexts = () => useToastStore.getState().toasts.map((t) => `${t.kind}: ${t.message}`);

describe.skipIf(!hostExecutable())('SettingsView', () => {
  const host = setupHost();
  const blobs: Blob[] = [];
  const revoked: string[] = [];
  const clicks: Array<{ href: string; download: string; attached: boolean }> = [];

  beforeEach(() => {
    blobs.length = revoked.length = clicks.length = 0;
    Object.assign(URL, {
      createObjectURL: (blob: Blob) => {
        blobs.push(blob);
        return `blob:app://localhost/${blobs.length}`;
      },
      revokeObjectURL: (url: string) => void revoked.push(url),
    });
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push({ href: this.href, download: this.download, attached: this.isConnected });
    });
    useLibraryStore.setState({ prompts: PROMPTS });
  });
  afterEach(resetFrame);

  const emit = (event: string, payload: unknown) =>
    act(() => host().invoke('plugin:event|emit', { event, payload }));

  it('lays out its sections in order, Shared links only once signed in', () => {
    renderApp('/settings', { views: ROUTE_VIEWS });
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Settings');
    expect(screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent)).toEqual([
      'Account',
      'API Keys',
      'Local + Custom Endpoints',
      'Models',
      'Import / Export',
      'Updates',
    ]);
    expect(
      screen.getByText('Export your entire prompt library as a JSON file for backup or migration.'),
    ).toBeTruthy();
  });

  it('downloads the raw prompt list each time and reports how each download ended', async () => {
    renderApp('/settings', { views: ROUTE_VIEWS });
    const button = screen.getByRole('button', { name: '↓ Export Library (JSON)' });
    fireEvent.click(button);
    await waitFor(() => expect(clicks).toHaveLength(1));
    fireEvent.click(button);
    await waitFor(() => expect(clicks).toHaveLength(2));

    expect(clicks).toEqual([
      { href: 'blob:app://localhost/1', download: 'vespra-prompts.json', attached: true },
      { href: 'blob:app://localhost/2', download: 'vespra-prompts.json', attached: true },
    ]);
    expect(document.querySelectorAll('a[download]')).toHaveLength(0);
    expect(blobs[0].type).toBe('application/json');
    await expect(blobs[0].text()).resolves.toBe(JSON.stringify(PROMPTS, null, 2));
    expect(revoked).toEqual([]); // the downloads still read them

    await emit(DOWNLOAD_FINISHED, {
      name: 'vespra-prompts.json',
      path: '/home/u/Downloads/vespra-prompts.json',
    });
    await emit(DOWNLOAD_FAILED, { name: 'vespra-prompts (1).json', error: 'No space left on device' });
    await waitFor(() => expect(toastTexts()).toHaveLength(2));
    expect(toastTexts()).toEqual([
      'success: Saved vespra-prompts.json to /home/u/Downloads',
      'error: Could not save vespra-prompts (1).json: No space left on device',
    ]);
    expect(revoked).toEqual(['blob:app://localhost/1', 'blob:app://localhost/2']);
  });

  it('a failure before the file gets a name still names it; a refused start shows an error', async () => {
    renderApp('/settings', { views: ROUTE_VIEWS });
    const button = screen.getByRole('button', { name: '↓ Export Library (JSON)' });
    fireEvent.click(button);
    await waitFor(() => expect(clicks).toHaveLength(1));
    await emit(DOWNLOAD_FAILED, { name: '', error: 'Download folder is not writable' });
    await waitFor(() =>
      expect(toastTexts()).toEqual([
        'error: Could not save vespra-prompts.json: Download folder is not writable',
      ]),
    );

    vi.mocked(HTMLAnchorElement.prototype.click).mockImplementation(() => {
      throw new Error('Downloads are blocked');
    });
    fireEvent.click(button);
    await waitFor(() =>
      expect(toastTexts()).toContain('error: Could not save vespra-prompts.json: Downloads are blocked'),
    );
    expect(revoked).toEqual(['blob:app://localhost/1', 'blob:app://localhost/2']);
  });
});
