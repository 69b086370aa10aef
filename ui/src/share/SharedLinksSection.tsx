import { memo, useEffect } from 'react';
import { useAccountStore } from '../account/accountStore';
import { SettingsSection } from '../settings/SettingsSection';
import { askConfirm, errorText, notify } from '../toast';
import { copyLink, openInBrowser } from './linkActions';
import { formatShareDay, isShareExpired } from './shareDates';
import { useShareStore } from './shareStore';
import type { ShareInfo } from './shareTypes';
import './share.css';

export const SHARED_LINKS_HINT =
  'Read-only pages for prompts you shared (Share in the Library). Each shows the prompt as it was when you last pressed Create or Update.';

async function turnOff(share: ShareInfo) {
  const yes = await askConfirm({
    title: `Turn off the link to "${share.title}"?`,
    message: 'Anyone who opens it will see that it is no longer available.',
    confirmLabel: 'Turn off',
    danger: true,
  });
  if (!yes) return;
  try {
    await useShareStore.getState().revoke(share.slug);
    notify.success('Link turned off');
  } catch (error) {
    notify.error(errorText(error));
  }
}

function expiryText(share: ShareInfo, expired: boolean): string {
  if (share.expiresAt === null) return 'Never expires';
  return `${expired ? 'Expired' : 'Expires'} ${formatShareDay(share.expiresAt)}`;
}

const SharedLinkRow = memo(function SharedLinkRow({ share, now }: { share: ShareInfo; now: number }) {
  const expired = isShareExpired(share, now);
  return (
    <li className={expired ? 'shared-link expired' : 'shared-link'}>
      <div className="shared-link-text">
        <span className="shared-link-title">{share.title}</span>
        <span className="shared-link-meta">
          {expiryText(share, expired)} · updated {formatShareDay(share.updatedAt)}
        </span>
      </div>
      <div className="shared-link-actions">
        {!expired && (
          <>
            <button type="button" onClick={() => void copyLink(share.url)}>
              Copy
            </button>
            <button type="button" onClick={() => void openInBrowser(share.url)}>
              Open
            </button>
          </>
        )}
        <button type="button" className="share-danger" onClick={() => void turnOff(share)}>
          {expired ? 'Remove' : 'Turn off'}
        </button>
      </div>
    </li>
  );
});

function SharedLinksList() {
  const shares = useShareStore((s) => s.shares);
  const loading = useShareStore((s) => s.loading);
  const error = useShareStore((s) => s.error);
  const load = useShareStore((s) => s.load);

  // Mounted when the user is (or becomes) signed in.
  useEffect(() => {
    void load();
  }, [load]);

  // One reading of the clock per drawing of the list.
  const now = Date.now();
  return (
    <div className="shared-links">
      <p className="settings-hint">{SHARED_LINKS_HINT}</p>
      {shares === null && loading && <p className="settings-hint">Loading…</p>}
      {error !== '' && (
        <p className="shared-links-error" role="alert">
          {error}{' '}
          <button type="button" className="share-link-button" onClick={() => void load()}>
            Try again
          </button>
        </p>
      )}
      {shares !== null && shares.length === 0 && <p className="settings-hint">No shared links yet.</p>}
      {shares !== null && shares.length > 0 && (
        <ul className="shared-link-list">
          {shares.map((share) => (
            <SharedLinkRow key={share.slug} share={share} now={now} />
          ))}
        </ul>
      )}
    </div>
  );
}

/** Settings' "Shared links" section: shown only while signed in. */
export function SharedLinksSection() {
  const signedIn = useAccountStore((s) => s.status === 'signedIn');
  if (!signedIn) return null;
  return (
    <SettingsSection title="Shared links">
      <SharedLinksList />
    </SettingsSection>
  );
}
