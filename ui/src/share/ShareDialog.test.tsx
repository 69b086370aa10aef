// The Share button and dialog against the real commands (test host, fake API service). jsdom has no
// clipboard, so copying is refused unless a test puts one in.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { PromptRow } from '../db';
import { useLibraryStore } from '../library/libraryStore';
import { ToastView, useToastStore } from '../toast';
import { formatShareDate } from './shareDates';
import { ShareButton } from './ShareButton';
import { PROMPT_DELETED, SHARE_HINT } from './ShareDialog';
import { useShareStore } from './shareStore';
import { canRunShareHost, resetToasts, setupShareWorld, toastTexts } from './shareTestKit';

const SIGNED_OUT = "You're signed out. Sign in again in Settings → Account.";
const PROMPT: PromptRow = {
  id: 'prompt-1',
  title: 'Release notes',
  content: 'Write release notes for {{version}}',
  folder_id: null,
  tags: ['docs'],
  description: 'Short and friendly',
  is_favorite: false,
  use_count: 0,
  last_used_at: null,
  created_at: '2026-01-01T00:00:00.000Z',
  updated_at: '2026-01-01T00:00:00.000Z',
};

const dialog = () => screen.queryByRole('dialog');
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const buttons = () => [...(dialog()?.querySelectorAll('button') ?? [])].map((b) => b.textContent);
const expirySelect = () => dialog()?.querySelector('select') as HTMLSelectElement;
const expiryLabel = () => dialog()?.querySelector('.share-expiry label')?.textContent;
const urlField = () => screen.queryByRole('textbox', { name: 'Share link' }) as HTMLInputElement | null;

function show(beforeShare: () => Promise<boolean> = async () => true) {
  render(
    <>
      <ShareButton promptId={PROMPT.id} beforeShare={beforeShare} />
      <ToastView />
    </>,
  );
  const share = button('Share');
  expect(share.title).toBe('Share a read-only link');
  share.focus();
  fireEvent.click(share);
}

// A clipboard that takes texts (or refuses them), written either way the page writes it.
function useClipboard(works: boolean) {
  const copied: string[] = [];
  const take = async (text: string) => {
    if (!works) throw new DOMException('Document is not focused.', 'NotAllowedError');
    copied.push(text);
  };
  class Item {
    constructor(readonly data: Record<string, Promise<Blob>>) {}
  }
  const clipboard = {
    writeText: take,
    write: async ([item]: Item[]) => take(await (await item.data['text/plain']).text()),
  };
  Object.defineProperty(navigator, 'clipboard', { value: clipboard, configurable: true });
  Object.defineProperty(globalThis, 'ClipboardItem', { value: Item, configurable: true });
  return copied;
}

describe.skipIf(!canRunShareHost())('ShareDialog', () => {
  const world = setupShareWorld();
  const sent = () => world().fake.routeRequests('shareCreate').map((r) => JSON.parse(r.body));

  beforeEach(() => {
    useLibraryStore.setState({ prompts: [PROMPT] });
  });
  afterEach(async () => {
    resetToasts();
    cleanup();
    Reflect.deleteProperty(navigator, 'clipboard');
    Reflect.deleteProperty(globalThis, 'ClipboardItem');
    world().fake.sharePageBase = 'https://vespra.holvik.com';
    await world().signIn();
  });

  it('loads on opening, creates at "Never", then updates with the chosen expiry', async () => {
    show();
    expect(dialog()?.textContent).toContain('Loading your links…');
    await screen.findByRole('button', { name: 'Create link' });
    expect(screen.queryByText('Loading your links…')).toBeNull();
    expect(expiryLabel()).toBe('Link expires');
    expect(expirySelect().selectedOptions[0].textContent).toBe('Never');
    expect([...expirySelect().options].map((o) => o.textContent)).toEqual(['Never', 'In 1 day', 'In 7 days', 'In 30 days']);
    expect(screen.getByText(SHARE_HINT)).toBeTruthy();
    expect(urlField()).toBeNull();
    expect(buttons()).toEqual(['Close', 'Create link']);

    fireEvent.click(button('Create link'));
    expect(button('Working…').disabled).toBe(true);
    await screen.findByRole('button', { name: 'Update with current text' });
    expect(toastTexts()).toEqual(['info: Link created. Copy it from the box above.']);
    expect(sent()).toEqual([
      {
        promptId: 'prompt-1',
        title: 'Release notes',
        description: 'Short and friendly',
        content: 'Write release notes for {{version}}',
        tags: ['docs'],
        expiresInDays: null,
      },
    ]);
    const link = useShareStore.getState().shares![0];
    expect(urlField()?.value).toBe(link.url);
    expect(dialog()?.querySelector('.share-meta')?.textContent).toBe(
      `Updated ${formatShareDate(link.updatedAt)} · never expires · Open in browser`,
    );
    expect(expiryLabel()).toBe('Expiry after updating');
    expect(buttons()).toEqual(['Copy', 'Open in browser', 'Turn off link', 'Close', 'Update with current text']);

    // Update with a lifetime: one entry stays, its expiry shows.
    resetToasts();
    fireEvent.change(expirySelect(), { target: { value: '2' } });
    fireEvent.click(button('Update with current text'));
    await waitFor(() => expect(toastTexts()).toEqual(['info: Link updated. Copy it from the box above.']));
    expect(sent().at(-1).expiresInDays).toBe(7);
    const updated = useShareStore.getState().shares!;
    expect(updated.map((s) => s.slug)).toEqual([link.slug]);
    await waitFor(() =>
      expect(dialog()?.querySelector('.share-meta')?.textContent).toContain(`expires ${formatShareDate(updated[0].expiresAt!)}`),
    );

    // Closing and opening again starts at "Never"; "Never" on update sends null.
    fireEvent.click(button('Close'));
    expect(dialog()).toBeNull();
    fireEvent.click(button('Share'));
    expect(expirySelect().selectedOptions[0].textContent).toBe('Never');
    expect(urlField()?.value).toBe(link.url);
    const copied = useClipboard(true);
    resetToasts();
    fireEvent.click(button('Update with current text'));
    await waitFor(() => expect(toastTexts()).toEqual(['success: Link updated with the current text and copied']));
    expect(copied).toEqual([link.url]);
    expect(sent().at(-1).expiresInDays).toBeNull();
    await waitFor(() => expect(dialog()?.querySelector('.share-meta')?.textContent).toContain('never expires'));
  });

  it('Copy says whether the clipboard took the link', async () => {
    world().fake.addShare({ promptId: PROMPT.id });
    show();
    await screen.findByRole('button', { name: 'Copy' });
    fireEvent.click(button('Copy'));
    await waitFor(() => expect(toastTexts()).toEqual(['error: The clipboard is busy. Try again.']));
    resetToasts();
    const copied = useClipboard(true);
    fireEvent.click(button('Copy'));
    await waitFor(() => expect(toastTexts()).toEqual(['success: Link copied']));
    expect(copied).toEqual([world().fake.shares()[0].url]);
    // A new link that reaches the clipboard says so.
    resetToasts();
    world().fake.clearShares();
    act(() => useShareStore.setState({ shares: [] }));
    fireEvent.click(button('Create link'));
    await waitFor(() => expect(toastTexts()).toEqual(['success: Link created and copied']));
    expect(copied).toHaveLength(2);
    expect(copied[1]).toBe(useShareStore.getState().shares![0].url);
  });

  it('saves first: a failed save stops the share, a deleted prompt fails with its sentence', async () => {
    const steps: string[] = [];
    let saves = false;
    show(async () => {
      steps.push('beforeShare');
      return saves;
    });
    await screen.findByRole('button', { name: 'Create link' });
    fireEvent.click(button('Create link'));
    await waitFor(() => expect(button('Create link').disabled).toBe(false));
    expect(steps).toEqual(['beforeShare']);
    expect(sent()).toEqual([]);
    expect(toastTexts()).toEqual([]);

    saves = true;
    act(() => useLibraryStore.setState({ prompts: [] }));
    fireEvent.click(button('Create link'));
    await waitFor(() => expect(toastTexts()).toEqual([`error: ${PROMPT_DELETED}`]));
    expect(steps).toEqual(['beforeShare', 'beforeShare']);
    expect(sent()).toEqual([]);
  });

  it('turning off asks; Escape on the question answers no and closes the dialog', async () => {
    const link = world().fake.addShare({ promptId: PROMPT.id, title: PROMPT.title });
    show();
    await screen.findByRole('button', { name: 'Turn off link' });
    fireEvent.click(button('Turn off link'));
    expect(useToastStore.getState().confirm?.request).toEqual({
      title: 'Turn off this link?',
      message: 'Anyone who opens it will see that it is no longer available. You can make a new link later.',
      confirmLabel: 'Turn off',
      danger: true,
    });
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(useToastStore.getState().confirm).toBeNull();
    expect(dialog()).toBeNull();
    expect(world().fake.routeRequests('shareRevoke')).toHaveLength(0);

    fireEvent.click(button('Share'));
    await screen.findByRole('button', { name: 'Turn off link' });
    fireEvent.click(button('Turn off link'));
    act(() => useToastStore.getState().answer(true));
    await screen.findByRole('button', { name: 'Create link' });
    expect(toastTexts()).toEqual(['success: Link turned off']);
    expect(world().fake.shares()[0]).toMatchObject({ slug: link.slug, revoked: true });
    expect(urlField()).toBeNull();
  });

  it('opens only https links in the browser', async () => {
    const { fake } = world();
    fake.addShare({ promptId: PROMPT.id, slug: 'Https12345' });
    show();
    await screen.findByRole('button', { name: 'Open in browser' });
    const before = world().opened().length;
    fireEvent.click(button('Open in browser'));
    await waitFor(() => expect(world().opened().slice(before)).toEqual(['https://vespra.holvik.com/p/Https12345']));
    fireEvent.click(button('Close'));

    for (const base of ['http://vespra.holvik.com', 'HTTPS://vespra.holvik.com', 'mailto:x@example.com?']) {
      fake.clearShares();
      fake.sharePageBase = base;
      fake.addShare({ promptId: PROMPT.id, slug: 'Other12345' });
      resetToasts();
      fireEvent.click(button('Share'));
      await waitFor(() => expect(urlField()?.value).toBe(`${base}/p/Other12345`));
      fireEvent.click(button('Open in browser'));
      await waitFor(() => expect(toastTexts()).toEqual(['error: Only https links can be opened.']));
      fireEvent.click(button('Close'));
    }
    expect(world().opened().slice(before)).toEqual(['https://vespra.holvik.com/p/Https12345']);
  });

  it('signed out: the load fails with the sentence and Try again loads again', async () => {
    await world().signOut();
    show();
    await screen.findByRole('button', { name: 'Try again' });
    expect(dialog()?.querySelector('.share-error')?.textContent).toBe(SIGNED_OUT);
    expect(buttons()).toEqual(['Close', 'Try again']);
    expect(dialog()?.querySelector('select')).toBeNull();
    await world().signIn();
    fireEvent.click(button('Try again'));
    await screen.findByRole('button', { name: 'Create link' });
    expect(dialog()?.querySelector('.share-error')).toBeNull();
  });

  it('works from the keyboard and closes by Close, the backdrop or Escape', async () => {
    world().fake.addShare({ promptId: PROMPT.id });
    show();
    await screen.findByRole('button', { name: 'Copy' });
    expect(document.activeElement).toBe(dialog());
    const field = urlField()!;
    field.setSelectionRange(0, 0);
    fireEvent.focus(field);
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, field.value.length]);

    // Tab past the last control comes back to the first, and Shift+Tab the other way.
    const controls = [...dialog()!.querySelectorAll<HTMLElement>('input, select, button')];
    controls.at(-1)!.focus();
    fireEvent.keyDown(controls.at(-1)!, { key: 'Tab' });
    expect(document.activeElement).toBe(controls[0]);
    fireEvent.keyDown(controls[0], { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(controls.at(-1));

    fireEvent.keyDown(window, { key: 'Escape' });
    expect(dialog()).toBeNull();
    expect(document.activeElement).toBe(button('Share'));

    fireEvent.click(button('Share'));
    fireEvent.mouseDown(dialog()!.querySelector('h3')!);
    expect(dialog()).not.toBeNull();
    fireEvent.mouseDown(dialog()!.parentElement!);
    expect(dialog()).toBeNull();
  });
});
