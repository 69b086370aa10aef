import { useCallback, useEffect, useRef, useState } from 'react';
import { useNav } from '../app/nav';
import { ROUTES } from '../app/routes';
import { confirmDiscard } from '../app/unsavedChanges';
import { invoke, listen } from '../ipc';
import { scanTemplateVars } from '../library/templateVars';
import { useLibraryStore } from '../library/libraryStore';
import { errorText, notify } from '../toast';
import { ShareModal } from './ShareModal';
import type { PendingShare, PublicShare } from './shareTypes';
import './share.css';

export const OPEN_SHARE_EVENT = 'open-share';

interface Shown {
  pending: PendingShare;
  fetched: PublicShare | null;
  error: string;
}

/** "Shared with Vespra", then the content's variables and the tags when there are any. */
export function sharedLine(share: PublicShare): string {
  let line = 'Shared with Vespra';
  const names = scanTemplateVars(share.content);
  if (names.length > 0) line += ` · variables: ${names.map((n) => `{{${n}}}`).join(', ')}`;
  if (share.tags.length > 0) line += ` · #${share.tags.join(' #')}`;
  return line;
}

/**
 * The overlay of a shared prompt opened from a link: it takes the pending link at start and on
 * every "open-share", fetches the prompt and shows it, and forks it into the library (at once for
 * a fork link). Everything it shows was written by someone else and is drawn as plain text.
 */
export function SharedPromptDialog() {
  const [shown, setShown] = useState<Shown | null>(null);
  const [working, setWorking] = useState(false);
  const nav = useNav();
  // Each take and each close starts a new turn; answers of an older turn are dropped.
  const turn = useRef(0);
  const navRef = useRef(nav);
  navRef.current = nav;

  const close = useCallback(() => {
    turn.current += 1;
    setShown(null);
  }, []);

  /** Goes to the library and forks there; false when the user kept edits on the library page. */
  const fork = useCallback(async (share: PublicShare) => {
    const { go, pathname } = navRef.current;
    // The fork is selected in place of the editor's prompt: already on the library, its unsaved
    // edits are asked about first, as for any other prompt (going there asks nothing then).
    if (pathname.startsWith(ROUTES.library) && !(await confirmDiscard())) return false;
    if (!(await go(ROUTES.library))) return false;
    const row = await useLibraryStore.getState().fork(share);
    notify.success(`Forked "${row.title}" into your library`);
    return true;
  }, []);

  const take = useCallback(async () => {
    let pending: PendingShare | null;
    try {
      pending = await invoke<PendingShare | null>('share_take_pending');
    } catch {
      pending = null;
    }
    if (!pending) return;
    const mine = ++turn.current;
    const current = pending;
    setShown({ pending: current, fetched: null, error: '' });
    try {
      const fetched = await invoke<PublicShare>('share_fetch', { slug: current.slug });
      if (turn.current !== mine) return;
      setShown({ pending: current, fetched, error: '' });
      if (current.fork && (await fork(fetched)) && turn.current === mine) close();
    } catch (error) {
      if (turn.current === mine) setShown((s) => (s ? { ...s, error: errorText(error) } : s));
    }
  }, [fork, close]);

  useEffect(() => {
    let stop: (() => Promise<void>) | undefined;
    let gone = false;
    // Removing the listener can only fail when the channel is gone with the page.
    const unlisten = (remove: () => Promise<void>) => void remove().catch(() => {});
    listen(OPEN_SHARE_EVENT, () => void take())
      .then((remove) => {
        if (gone) unlisten(remove);
        else stop = remove;
      })
      .catch((error: unknown) => console.error('Could not listen for share links:', error));
    void take();
    return () => {
      gone = true;
      if (stop) unlisten(stop);
    };
  }, [take]);

  async function forkPressed(share: PublicShare) {
    const mine = turn.current;
    setWorking(true);
    try {
      if ((await fork(share)) && turn.current === mine) close();
    } catch (error) {
      notify.error(errorText(error));
    } finally {
      setWorking(false);
    }
  }

  if (!shown) return null;
  return <SharedPromptView shown={shown} working={working} onClose={close} onFork={(s) => void forkPressed(s)} />;
}

interface ViewProps {
  shown: Shown;
  working: boolean;
  onClose: () => void;
  onFork: (share: PublicShare) => void;
}

function SharedPromptView({ shown, working, onClose, onFork }: ViewProps) {
  const { pending, fetched, error } = shown;
  return (
    <ShareModal
      heading={fetched?.title || 'Shared prompt'}
      headingClass="shared-prompt-title"
      backdropClass="shared-prompt-backdrop"
      dialogClass="shared-prompt-dialog"
      onClose={onClose}
    >
      {!fetched && error === '' && (
        <p className="share-status">
          {pending.fork ? 'Forking the shared prompt…' : 'Loading the shared prompt…'}
        </p>
      )}
      {error !== '' && (
        <p className="share-error" role="alert">
          {error}
        </p>
      )}
      {fetched && (
        <>
          <p className="shared-prompt-line">{sharedLine(fetched)}</p>
          {fetched.description !== '' && <p className="shared-prompt-description">{fetched.description}</p>}
          <pre className="shared-prompt-content">{fetched.content}</pre>
        </>
      )}
      <div className="share-actions">
        <span className="share-actions-gap" />
        <button type="button" onClick={onClose}>
          Close
        </button>
        {fetched && (
          <button type="button" className="button-primary" disabled={working} onClick={() => onFork(fetched)}>
            {working ? 'Saving…' : 'Fork into my library'}
          </button>
        )}
      </div>
    </ShareModal>
  );
}
