import { useCallback, useEffect, useId, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useLibraryStore } from '../library/libraryStore';
import { askConfirm, errorText, notify } from '../toast';
import { copyTextLater } from './copyText';
import { copyLink, openInBrowser } from './linkActions';
import { ShareModal } from './ShareModal';
import { formatShareDate, SHARE_EXPIRY_OPTIONS } from './shareDates';
import { liveShareFor, useShareStore } from './shareStore';
import './share.css';

export const SHARE_HINT =
  'Anyone with the link can read this prompt, copy it, or fork it into their own Vespra, without an account. Edits you make later reach the link when you press Update. Your API keys and runs are never shared.';
export const PROMPT_DELETED = 'This prompt was deleted.';

export interface ShareDialogProps {
  promptId: string;
  /** Saves unsaved edits first; false stops the share. */
  beforeShare: () => Promise<boolean>;
  onClose: () => void;
}

// The expiry select's values: the option's position, since "Never" has no number.
const optionAt = (index: string) => SHARE_EXPIRY_OPTIONS[Number(index)] ?? SHARE_EXPIRY_OPTIONS[0];

/** The share dialog of one prompt: its live link, and making, updating or turning it off. */
export function ShareDialog({ promptId, beforeShare, onClose }: ShareDialogProps) {
  const shares = useShareStore((s) => s.shares);
  const loading = useShareStore((s) => s.loading);
  const error = useShareStore((s) => s.error);
  const load = useShareStore((s) => s.load);
  const current = liveShareFor(shares, promptId);
  // Every opening starts at "Never", whatever the link's expiry is now.
  const [expiry, setExpiry] = useState('0');
  const [working, setWorking] = useState(false);
  const expiryId = useId();
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    void load();
    return () => {
      alive.current = false;
    };
  }, [load]);

  const finish = useCallback(() => {
    if (alive.current) setWorking(false);
  }, []);

  async function createOrUpdate() {
    setWorking(true);
    // The copy starts with the click; the link's address follows once the service has answered.
    let address!: { resolve: (url: string) => void; reject: (why: unknown) => void };
    const copied = copyTextLater(new Promise<string>((resolve, reject) => (address = { resolve, reject })));
    try {
      if (!(await beforeShare())) {
        address.reject(new Error('not shared'));
        return;
      }
      const prompt = useLibraryStore.getState().prompts.find((p) => p.id === promptId);
      if (!prompt) throw new Error(PROMPT_DELETED);
      const existed = useShareStore.getState().forPrompt(promptId) !== null;
      const link = await useShareStore.getState().share(prompt, optionAt(expiry).days);
      address.resolve(link.url);
      if (await copied) {
        notify.success(existed ? 'Link updated with the current text and copied' : 'Link created and copied');
      } else {
        notify.info(existed ? 'Link updated. Copy it from the box above.' : 'Link created. Copy it from the box above.');
      }
    } catch (failure) {
      address.reject(failure);
      notify.error(errorText(failure));
    } finally {
      finish();
    }
  }

  async function turnOff(slug: string) {
    const yes = await askConfirm({
      title: 'Turn off this link?',
      message: 'Anyone who opens it will see that it is no longer available. You can make a new link later.',
      confirmLabel: 'Turn off',
      danger: true,
    });
    if (!yes) return;
    setWorking(true);
    try {
      await useShareStore.getState().revoke(slug);
      notify.success('Link turned off');
    } catch (failure) {
      notify.error(errorText(failure));
    } finally {
      finish();
    }
  }

  const loaded = shares !== null;
  const failed = !loaded && !loading && error !== '';

  return createPortal(
    <ShareModal heading="Share link" backdropClass="share-backdrop" onClose={onClose}>
      {!loaded && loading && <p className="share-status">Loading your links…</p>}
      {failed && (
        <p className="share-error" role="alert">
          {error}
        </p>
      )}
      {current && (
        <>
          <div className="share-url-row">
            <input
              className="share-url"
              readOnly
              value={current.url}
              aria-label="Share link"
              onFocus={(e) => e.currentTarget.select()}
            />
            <button type="button" className="button-primary" onClick={() => void copyLink(current.url)}>
              Copy
            </button>
          </div>
          <p className="share-meta">
            Updated {formatShareDate(current.updatedAt)} ·{' '}
            {current.expiresAt === null ? 'never expires' : `expires ${formatShareDate(current.expiresAt)}`} ·{' '}
            <button type="button" className="share-link-button" onClick={() => void openInBrowser(current.url)}>
              Open in browser
            </button>
          </p>
        </>
      )}
      {loaded && (
        <>
          <div className="share-expiry">
            <label htmlFor={expiryId}>{current ? 'Expiry after updating' : 'Link expires'}</label>
            <select id={expiryId} value={expiry} onChange={(e) => setExpiry(e.target.value)}>
              {SHARE_EXPIRY_OPTIONS.map((option, index) => (
                <option key={option.label} value={String(index)}>
                  {option.label}
                </option>
              ))}
            </select>
          </div>
          <p className="share-hint">{SHARE_HINT}</p>
        </>
      )}
      <div className="share-actions">
        {current && (
          <button
            type="button"
            className="share-danger"
            disabled={working}
            onClick={() => void turnOff(current.slug)}
          >
            Turn off link
          </button>
        )}
        <span className="share-actions-gap" />
        <button type="button" onClick={onClose}>
          Close
        </button>
        {loaded && (
          <button type="button" className="button-primary" disabled={working} onClick={() => void createOrUpdate()}>
            {working ? 'Working…' : current ? 'Update with current text' : 'Create link'}
          </button>
        )}
        {failed && (
          <button type="button" className="button-primary" onClick={() => void load()}>
            Try again
          </button>
        )}
      </div>
    </ShareModal>,
    document.body,
  );
}
