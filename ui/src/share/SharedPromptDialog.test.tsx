// The shared-prompt overlay in the page frame, against the real commands: links arrive from a
// second start of the program, as from a browser, and the shared prompt comes from the fake API
// service.
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { registerDirtyCheck } from '../app/unsavedChanges';
import { selectPrompts } from '../db';
import { useLibraryStore } from '../library/libraryStore';
import { renderApp, resetFrame, shownView } from '../test/frameTestKit';
import { useToastStore } from '../toast';
import { sharedLine } from './SharedPromptDialog';
import { canRunShareHost, setupShareWorld, toastTexts } from './shareTestKit';
import type { PublicShare } from './shareTypes';

const dialog = () => screen.queryByRole('dialog');
const dialogText = () => ({
  heading: dialog()?.querySelector('h3')?.textContent,
  status: dialog()?.querySelector('.share-status')?.textContent ?? null,
  error: dialog()?.querySelector('.share-error')?.textContent ?? null,
  line: dialog()?.querySelector('.shared-prompt-line')?.textContent ?? null,
  description: dialog()?.querySelector('.shared-prompt-description')?.textContent ?? null,
  content: dialog()?.querySelector('pre')?.textContent ?? null,
  buttons: [...(dialog()?.querySelectorAll('button') ?? [])].map((b) => b.textContent),
});
const forks = async (title: string) => (await selectPrompts()).filter((p) => p.title === title);

// Someone else's text, with what HTML or Markdown would turn into markup and links.
const FOREIGN = {
  slug: 'Foreign123',
  title: '  Cover <b>letter</b>  ',
  description: 'Uses [my site](https://evil.example) and <img src=x onerror=alert(1)>',
  content: 'Dear {{name}},\n\n**Bold** <script>alert(1)</script> https://evil.example {{ role }} {{name}}',
  tags: ['jobs', 'writing'],
};

describe.skipIf(!canRunShareHost())('SharedPromptDialog', () => {
  const world = setupShareWorld();

  afterEach(() => {
    resetFrame();
    useLibraryStore.setState({ view: { kind: 'all' }, searchQuery: '' });
  });

  it('shows a vespra://p/ link from a second start as text only, and forks it on request', async () => {
    const { container } = renderApp('/runner');
    world().fake.addShare(FOREIGN);
    expect(await world().secondStart(['vespra://p/Foreign123'])).toBe(0);
    await waitFor(() => expect(dialogText().content).not.toBeNull());
    expect(dialogText()).toEqual({
      heading: FOREIGN.title,
      status: null,
      error: null,
      line: 'Shared with Vespra · variables: {{name}}, {{ role }} · #jobs #writing',
      description: FOREIGN.description,
      content: FOREIGN.content,
      buttons: ['Close', 'Fork into my library'],
    });
    for (const tag of ['a', 'b', 'img', 'script', 'strong']) expect(dialog()!.querySelector(tag), tag).toBeNull();
    expect(world().fake.routeRequests('shareFetch').map((r) => r.headers.authorization)).toEqual([undefined]);

    useLibraryStore.setState({ view: { kind: 'favorites' }, searchQuery: 'zzz' });
    fireEvent.click(screen.getByRole('button', { name: 'Fork into my library' }));
    await waitFor(() => expect(dialog()).toBeNull());
    await waitFor(() => expect(shownView(container)).toBe('library'));
    const [row] = await forks('Cover <b>letter</b>');
    expect(row).toMatchObject({ content: FOREIGN.content, description: FOREIGN.description, tags: FOREIGN.tags, folder_id: null });
    expect(useLibraryStore.getState()).toMatchObject({ selectedId: row.id, view: { kind: 'all' }, searchQuery: '' });
    expect(toastTexts()).toEqual(['success: Forked "Cover <b>letter</b>" into your library']);
  });

  it('forks a vespra://fork/ link at once and only once, from another page', async () => {
    const { container } = renderApp('/history');
    world().fake.addShare({ slug: 'ForkMe1234', title: 'Standup notes', content: 'Notes for {{day}}' });
    expect(await world().secondStart(['vespra://fork/ForkMe1234'])).toBe(0);
    await waitFor(() => expect(toastTexts()).toEqual(['success: Forked "Standup notes" into your library']));
    expect(dialog()).toBeNull();
    await waitFor(() => expect(shownView(container)).toBe('library'));
    // The link reaches the running program twice (the deep-link service and the argument scan),
    // and the page takes twice; the pending slot hands it out once.
    expect(await forks('Standup notes')).toHaveLength(1);
    expect(world().fake.routeRequests('shareFetch')).toHaveLength(1);
  });

  it('a fork link kept back by unsaved edits forks nothing and waits for the button', async () => {
    renderApp('/library');
    const unregister = registerDirtyCheck(() => 'My draft');
    try {
      world().fake.addShare({ slug: 'KeptBack12', title: 'Kept back' });
      await world().secondStart(['vespra://fork/KeptBack12']);
      await waitFor(() => expect(useToastStore.getState().confirm?.request.title).toBe('Discard unsaved changes?'));
      act(() => useToastStore.getState().answer(false));
      await waitFor(() => expect(dialogText().buttons).toEqual(['Close', 'Fork into my library']));
      expect(await forks('Kept back')).toHaveLength(0);
    } finally {
      unregister();
    }
    fireEvent.click(screen.getByRole('button', { name: 'Fork into my library' }));
    await waitFor(() => expect(dialog()).toBeNull());
    expect(await forks('Kept back')).toHaveLength(1);
  });

  it('shows a failed fetch in the dialog, and closes by Close, Escape or the backdrop', async () => {
    renderApp('/runner');
    const { fake } = world();
    fake.addShare({ slug: 'Expired123', expiresAt: '2020-01-01T00:00:00.000Z' });
    await world().secondStart(['vespra://p/Expired123']);
    await waitFor(() => expect(dialogText().error).not.toBeNull());
    expect(dialogText()).toMatchObject({
      heading: 'Shared prompt',
      status: null,
      error: 'This link has expired or was turned off by its owner.',
      buttons: ['Close'],
    });
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(dialog()).toBeNull();

    fake.script('shareFetch', { delayMs: 300 });
    await world().secondStart(['https://vespra.holvik.com/p/NoSuchLink']);
    await waitFor(() => expect(dialogText().status).toBe('Loading the shared prompt…'));
    const late = world().answered('share_fetch');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(dialog()).toBeNull();
    // The late answer of a closed dialog shows nothing.
    await act(() => late);
    expect(dialog()).toBeNull();

    await world().secondStart(['vespra://fork/NoSuchLin2']);
    await waitFor(() => expect(dialogText().error).toBe("That link doesn't exist."));
    expect(dialogText().heading).toBe('Shared prompt');
    fireEvent.mouseDown(dialog()!.parentElement!);
    expect(dialog()).toBeNull();
  });

  it('takes a link that came before the page started', async () => {
    world().fake.addShare({ slug: 'Early12345', title: 'Early bird', content: 'No variables here' });
    await world().secondStart(['vespra://p/Early12345']);
    renderApp('/runner');
    await waitFor(() => expect(dialogText().heading).toBe('Early bird'));
    expect(dialogText().line).toBe('Shared with Vespra');
    expect(dialogText().description).toBeNull();
  });

  it('the line names the variables and the tags only when there are any', () => {
    const share = (content: string, tags: string[]): PublicShare => ({
      slug: 'x',
      title: 't',
      description: '',
      content,
      tags,
      updatedAt: '',
      expiresAt: null,
    });
    expect(sharedLine(share('plain', []))).toBe('Shared with Vespra');
    expect(sharedLine(share('{{a}} {{}} {{a}}', []))).toBe('Shared with Vespra · variables: {{a}}');
    expect(sharedLine(share('', ['one']))).toBe('Shared with Vespra · #one');
  });
});
