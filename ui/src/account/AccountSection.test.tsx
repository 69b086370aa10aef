import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useToastStore } from '../toast';
import { ACCOUNT_HINT, AccountSection } from './AccountSection';
import { useAccountStore, type AccountState } from './accountStore';

const ADA = { id: 'acct-1', email: 'ada@example.com', name: 'Ada Lovelace' };

function show(patch: Partial<AccountState>) {
  useAccountStore.setState({ ...useAccountStore.getInitialState(), ...patch }, true);
  return render(<AccountSection />);
}
const rows = (container: HTMLElement) =>
  [...container.querySelectorAll('.account-row')].map((r) => r.textContent);
const errorShown = (container: HTMLElement) => container.querySelector('.account-error')?.textContent ?? null;

afterEach(() => {
  const toasts = useToastStore.getState();
  act(() => {
    toasts.answer(false);
    for (const t of toasts.toasts) toasts.dismiss(t.id);
  });
  cleanup();
  useAccountStore.setState(useAccountStore.getInitialState(), true);
});

describe('AccountSection', () => {
  it('shows each status with its texts and buttons', () => {
    const cases: Array<[Partial<AccountState>, string[], string | null, string[]]> = [
      [{ status: 'loading' }, [], null, []],
      [{ status: 'loading', error: 'Keychain unavailable: no bus' }, [], 'Keychain unavailable: no bus', []],
      [{ status: 'signingIn', error: 'hidden while signing in' }, ['Finish signing in in your browser…Cancel'], null, ['Cancel']],
      [{ status: 'signedOut' }, ['Sign in with Holvik'], null, ['Sign in with Holvik']],
      [{ status: 'signedOut', error: 'Sign-in cancelled.' }, ['Sign in with Holvik'], 'Sign-in cancelled.', ['Sign in with Holvik']],
      [{ status: 'signedIn', account: ADA }, ['ada@example.comSign out'], null, ['Sign out']],
      [{ status: 'signedIn', account: { ...ADA, email: null } }, ['Ada LovelaceSign out'], null, ['Sign out']],
      [{ status: 'signedIn', account: { id: 'x', email: null, name: null } }, ['Signed inSign out'], null, ['Sign out']],
      [
        { status: 'signedIn', account: ADA, error: "Can't reach Holvik. Check your connection and try again." },
        ['ada@example.comSign out'],
        "Can't reach Holvik. Check your connection and try again.",
        ['Sign out'],
      ],
    ];
    for (const [patch, shownRows, error, buttons] of cases) {
      const { container } = show(patch);
      const label = JSON.stringify(patch);
      expect(screen.getByText(ACCOUNT_HINT), label).toBeTruthy();
      expect(!!screen.queryByText('Checking your account…'), label).toBe(patch.status === 'loading');
      expect(rows(container), label).toEqual(shownRows);
      expect(errorShown(container), label).toBe(error);
      expect(screen.queryAllByRole('button').map((b) => b.textContent), label).toEqual(buttons);
      cleanup();
    }
  });

  it('marks the email bold in the row and the primary button', () => {
    const { container } = show({ status: 'signedIn', account: ADA });
    expect(container.querySelector('.account-email')?.textContent).toBe('ada@example.com');
    expect(container.querySelector('.account-spacer')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Sign out' }).className).toBe('ie-btn');
    cleanup();
    show({ status: 'signedOut' });
    expect(screen.getByRole('button', { name: 'Sign in with Holvik' }).classList).toContain('api-key-save');
  });

  it('signs in and cancels through the store', () => {
    const signIn = vi.fn(async () => {});
    const cancelSignIn = vi.fn(async () => {});
    show({ status: 'signedOut', signIn, cancelSignIn });
    fireEvent.click(screen.getByRole('button', { name: 'Sign in with Holvik' }));
    expect(signIn).toHaveBeenCalledOnce();
    act(() => useAccountStore.setState({ status: 'signingIn' }));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(cancelSignIn).toHaveBeenCalledOnce();
  });

  it('asks before signing out, and shows a failed sign-out in a toast', async () => {
    const signOut = vi.fn(async () => {});
    show({ status: 'signedIn', account: ADA, signOut });
    const click = () => fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));

    click();
    const question = useToastStore.getState().confirm?.request;
    expect(question).toEqual({
      title: 'Sign out of Holvik?',
      message: 'Your prompts, keys and history stay on this computer.',
      confirmLabel: 'Sign out',
    });
    await act(async () => useToastStore.getState().answer(false));
    expect(signOut).not.toHaveBeenCalled();

    click();
    await act(async () => useToastStore.getState().answer(true));
    expect(signOut).toHaveBeenCalledOnce();

    signOut.mockRejectedValueOnce('Could not remove holvik_refresh_token from the keychain: locked');
    click();
    await act(async () => useToastStore.getState().answer(true));
    expect(useToastStore.getState().toasts.map((t) => `${t.kind}: ${t.message}`)).toEqual([
      'error: Could not remove holvik_refresh_token from the keychain: locked',
    ]);
  });
});
