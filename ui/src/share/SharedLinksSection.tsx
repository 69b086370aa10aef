import { memo, useEffect, useLayoutEffect, useMemo, useRef } from 'react';
import { useAccountStore } from '../account/accountStore';
import { useVirtualRows } from '../library/useVirtualRows';
import { SettingsSection } from '../settings/SettingsSection';
import { askConfirm, errorText, notify } from '../toast';
import { copyLink, openInBrowser } from './linkActions';
import { formatShareDay, isShareExpired } from './shareDates';
import { useShareStore } from './shareStore';
import type { ShareInfo } from './shareTypes';
import './share.css';

// Row heights in pixels; share.css lays a row out to exactly this.
const ROW_HEIGHT = 56;
const ROW_GAP = 8;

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

interface RowProps {
  share: ShareInfo;
  now: number;
  top: number;
}

const SharedLinkRow = memo(function SharedLinkRow({ share, now, top }: RowProps) {
  const expired = isShareExpired(share, now);
  return (
    <li className={expired ? 'shared-link expired' : 'shared-link'} style={{ top, height: ROW_HEIGHT }}>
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

/**
 * The rows near the view of the Settings page: a list of a thousand links is drawn a screenful at
 * a time. Focus moving down the rows scrolls the page, which draws the rows that follow.
 */
function SharedLinkRows({ shares }: { shares: ShareInfo[] }) {
  const block = useRef<HTMLUListElement>(null);
  const scroller = useRef<HTMLElement | null>(null);
  // Before the rows hook measures: the page's scrolling view holds the section.
  useLayoutEffect(() => {
    scroller.current = block.current?.closest<HTMLElement>('.view') ?? null;
  }, []);
  const offsets = useMemo(
    () => Array.from({ length: shares.length + 1 }, (_, i) => i * (ROW_HEIGHT + ROW_GAP)),
    [shares.length],
  );
  const { start, end } = useVirtualRows(scroller, block, offsets);
  // One reading of the clock per drawing of the list.
  const now = Date.now();
  return (
    <ul className="shared-link-list" ref={block} style={{ height: offsets[shares.length] - ROW_GAP }}>
      {shares.slice(start, end).map((share, i) => (
        <SharedLinkRow key={share.slug} share={share} now={now} top={offsets[start + i]} />
      ))}
    </ul>
  );
}

function SharedLinksList() {
  const shares = useShareStore((s) => s.shares);
  const loading = useShareStore((s) => s.loading);
  const error = useShareStore((s) => s.error);
  const load = useShareStore((s) => s.load);

  // Mounted when the user is (or becomes) signed in.
  useEffect(() => {
    void load();
  }, [load]);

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
      {shares !== null && shares.length > 0 && <SharedLinkRows shares={shares} />}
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
