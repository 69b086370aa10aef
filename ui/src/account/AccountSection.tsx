import { askConfirm, errorText, notify } from '../toast';
import { useAccountStore } from './accountStore';
import type { Account } from './accountCache';
import './AccountSection.css';

export const ACCOUNT_HINT =
  'Sign in with your Holvik account (the same one for every Holvik app). Your API keys and run history never leave this computer.';

function shownName(account: Account): string {
  return account.email ?? account.name ?? 'Signed in';
}

function cancelSignIn(): void {
  useAccountStore
    .getState()
    .cancelSignIn()
    .catch((error: unknown) => notify.error(errorText(error)));
}

async function signOut(): Promise<void> {
  const confirmed = await askConfirm({
    title: 'Sign out of Holvik?',
    message: 'Your prompts, keys and history stay on this computer.',
    confirmLabel: 'Sign out',
  });
  if (!confirmed) return;
  try {
    await useAccountStore.getState().signOut();
  } catch (error) {
    notify.error(errorText(error));
    return; // a failed sign-out resets nothing
  }
  // The sync store's reset goes here, after the sign-out and only after a successful one.
}

/** The body of Settings' "Account" section: who is signed in, and signing in and out. */
export function AccountSection() {
  const status = useAccountStore((s) => s.status);
  const account = useAccountStore((s) => s.account);
  const error = useAccountStore((s) => s.error);
  const signIn = useAccountStore((s) => s.signIn);

  return (
    <div className="account-section" data-status={status}>
      <p className="settings-hint">{ACCOUNT_HINT}</p>
      {status === 'loading' && <p className="settings-hint">Checking your account…</p>}
      {status === 'signingIn' && (
        <div className="account-row" aria-live="polite">
          <span className="account-waiting">Finish signing in in your browser…</span>
          <button type="button" className="ie-btn" onClick={cancelSignIn}>
            Cancel
          </button>
        </div>
      )}
      {status === 'signedOut' && (
        <div className="account-row">
          <button type="button" className="api-key-save button-primary" onClick={() => void signIn()}>
            Sign in with Holvik
          </button>
        </div>
      )}
      {status === 'signedIn' && account && (
        <>
          <div className="account-row">
            <span className="account-email">{shownName(account)}</span>
            <span className="account-spacer" />
            <button type="button" className="ie-btn" onClick={() => void signOut()}>
              Sign out
            </button>
          </div>
          {/* The sync row goes here, under the signed-in row. */}
        </>
      )}
      {error !== '' && status !== 'signingIn' && (
        <p className="settings-hint account-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
