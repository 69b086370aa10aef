// Settings' "Shared links" against the real commands (test host, fake API service).
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useAccountStore } from '../account/accountStore';
import { ToastView, useToastStore } from '../toast';
import { formatShareDay } from './shareDates';
import { SHARED_LINKS_HINT, SharedLinksSection } from './SharedLinksSection';
import { useShareStore } from './shareStore';
import { canRunShareHost, resetToasts, setupShareWorld, toastTexts } from './shareTestKit';

const ADA = { id: 'acct-1', email: 'ada@example.com', name: 'Ada Lovelace' };
const DAY = 86_400_000;

const signedIn = (yes: boolean) =>
  act(() =>
    useAccountStore.setState(yes ? { status: 'signedIn', account: ADA } : { status: 'signedOut', account: null }),
  );
const rows = () =>
  [...document.querySelectorAll('.shared-link')].map((row) => ({
    title: row.querySelector('.shared-link-title')?.textContent,
    line: row.querySelector('.shared-link-meta')?.textContent,
    buttons: [...row.querySelectorAll('button')].map((b) => b.textContent),
  }));
const row = (title: string) =>
  [...document.querySelectorAll<HTMLElement>('.shared-link')].find(
    (r) => r.querySelector('.shared-link-title')?.textContent === title,
  )!;

describe.skipIf(!canRunShareHost())('SharedLinksSection', () => {
  const world = setupShareWorld();
  const lists = () => world().fake.routeRequests('shareList').length;

  beforeEach(() => {
    useAccountStore.setState(useAccountStore.getInitialState(), true);
    render(
      <>
        <SharedLinksSection />
        <ToastView />
      </>,
    );
  });
  afterEach(() => {
    resetToasts();
    cleanup();
  });

  it('shows only while signed in and loads each time the user becomes signed in', async () => {
    expect(screen.queryByRole('heading', { name: 'Shared links' })).toBeNull();
    signedIn(false);
    expect(document.querySelector('.settings-section')).toBeNull();
    expect(lists()).toBe(0);

    signedIn(true);
    expect(screen.getByRole('heading', { name: 'Shared links' })).toBeTruthy();
    expect(screen.getByText(SHARED_LINKS_HINT)).toBeTruthy();
    expect(screen.getByText('Loading…')).toBeTruthy();
    await screen.findByText('No shared links yet.');
    expect(screen.queryByText('Loading…')).toBeNull();
    expect(lists()).toBe(1);

    signedIn(false);
    expect(screen.queryByRole('heading', { name: 'Shared links' })).toBeNull();
    signedIn(true);
    await waitFor(() => expect(lists()).toBe(2));
  });

  it('shows expired, expiring and never-expiring links with their buttons, and turns them off after asking', async () => {
    const { fake } = world();
    const now = Date.now();
    const iso = (ms: number) => new Date(now + ms).toISOString();
    const old = fake.addShare({ title: 'Old brief', expiresAt: iso(-DAY), updatedAt: iso(-3 * DAY) });
    const soon = fake.addShare({ title: 'Weekly digest', expiresAt: iso(7 * DAY), updatedAt: iso(-2 * DAY) });
    const forever = fake.addShare({ title: 'Haiku maker', expiresAt: null, updatedAt: iso(-DAY) });
    signedIn(true);
    await waitFor(() => expect(rows()).toHaveLength(3));
    expect(rows()).toEqual([
      {
        title: 'Haiku maker',
        line: `Never expires · updated ${formatShareDay(forever.updatedAt)}`,
        buttons: ['Copy', 'Open', 'Turn off'],
      },
      {
        title: 'Weekly digest',
        line: `Expires ${formatShareDay(soon.expiresAt!)} · updated ${formatShareDay(soon.updatedAt)}`,
        buttons: ['Copy', 'Open', 'Turn off'],
      },
      {
        title: 'Old brief',
        line: `Expired ${formatShareDay(old.expiresAt!)} · updated ${formatShareDay(old.updatedAt)}`,
        buttons: ['Remove'],
      },
    ]);

    fireEvent.click(within(row('Old brief')).getByRole('button', { name: 'Remove' }));
    expect(useToastStore.getState().confirm?.request).toEqual({
      title: 'Turn off the link to "Old brief"?',
      message: 'Anyone who opens it will see that it is no longer available.',
      confirmLabel: 'Turn off',
      danger: true,
    });
    act(() => useToastStore.getState().answer(true));
    await waitFor(() => expect(rows().map((r) => r.title)).toEqual(['Haiku maker', 'Weekly digest']));
    expect(toastTexts()).toEqual(['success: Link turned off']);
    expect(fake.shares().find((s) => s.slug === old.slug)?.revoked).toBe(true);

    // No to the question changes nothing; a refused turn-off says why and keeps the row.
    fireEvent.click(within(row('Weekly digest')).getByRole('button', { name: 'Turn off' }));
    expect(useToastStore.getState().confirm?.request.title).toBe('Turn off the link to "Weekly digest"?');
    act(() => useToastStore.getState().answer(false));
    fake.script('shareRevoke', { status: 429 });
    fireEvent.click(within(row('Weekly digest')).getByRole('button', { name: 'Turn off' }));
    act(() => useToastStore.getState().answer(true));
    await waitFor(() => expect(toastTexts()).toContain('error: Too many requests. Wait a minute and try again.'));
    expect(rows()).toHaveLength(2);
    expect(fake.routeRequests('shareRevoke')).toHaveLength(2);
  });

  it('Copy and Open for live links', async () => {
    const link = world().fake.addShare({ title: 'Haiku maker' });
    signedIn(true);
    await waitFor(() => expect(rows()).toHaveLength(1));
    fireEvent.click(within(row('Haiku maker')).getByRole('button', { name: 'Copy' }));
    await waitFor(() => expect(toastTexts()).toEqual(['error: The clipboard is busy. Try again.']));
    const before = world().opened().length;
    fireEvent.click(within(row('Haiku maker')).getByRole('button', { name: 'Open' }));
    await waitFor(() => expect(world().opened().slice(before)).toEqual([link.url]));
  });

  it('a failed load shows its sentence with Try again, beside a list already shown', async () => {
    const { fake } = world();
    fake.script('shareList', { status: 500, body: '<html>oops</html>' });
    signedIn(true);
    const error = await screen.findByRole('alert');
    expect(error.textContent).toBe('Vespra server error (HTTP 500) Try again');
    expect(screen.queryByText('No shared links yet.')).toBeNull();

    fake.addShare({ title: 'Haiku maker' });
    fireEvent.click(within(error).getByRole('button', { name: 'Try again' }));
    await waitFor(() => expect(rows()).toHaveLength(1));
    expect(screen.queryByRole('alert')).toBeNull();

    fake.script('shareList', { status: 429 });
    await act(() => useShareStore.getState().load());
    expect(screen.getByRole('alert').textContent).toBe('Too many requests. Wait a minute and try again. Try again');
    expect(rows()).toHaveLength(1);
  });
});
