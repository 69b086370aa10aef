import { useState } from 'react';
import { ShareDialog } from './ShareDialog';

export interface ShareButtonProps {
  promptId: string;
  /** The editor's step before a share: saves unsaved edits, false when that failed. */
  beforeShare: () => Promise<boolean>;
}

/** The editor's Share action: opens the share dialog of the prompt. */
export function ShareButton({ promptId, beforeShare }: ShareButtonProps) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" className="editor-action-btn" title="Share a read-only link" onClick={() => setOpen(true)}>
        Share
      </button>
      {open && <ShareDialog promptId={promptId} beforeShare={beforeShare} onClose={() => setOpen(false)} />}
    </>
  );
}
