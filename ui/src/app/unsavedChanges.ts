import { askConfirm } from '../toast';

/** Answers the title of the prompt with unsaved edits, or null (or nothing) when all is saved. */
export type DirtyCheck = () => string | null | undefined;

// One provider at a time: the prompt editor while it is mounted.
const slot: { provider: DirtyCheck | null } = { provider: null };

/** Puts `provider` in the slot; the returned function empties it only while it holds this one. */
export function registerDirtyCheck(provider: DirtyCheck): () => void {
  slot.provider = provider;
  return () => {
    if (slot.provider === provider) slot.provider = null;
  };
}

/** The title of the prompt with unsaved edits, or null when nothing is unsaved. */
export function dirtyTitle(): string | null {
  const provider = slot.provider;
  if (!provider) return null;
  try {
    return provider() ?? null;
  } catch (error) {
    // Unknown counts as unsaved: asking once is better than losing edits or trapping the user.
    console.error('The unsaved-changes check failed; asking before going on.', error);
    return '';
  }
}

/** True at once when nothing is unsaved; otherwise the user's answer to the discard question. */
export function confirmDiscard(): Promise<boolean> {
  const title = dirtyTitle();
  if (title === null) return Promise.resolve(true);
  return askConfirm({
    title: 'Discard unsaved changes?',
    message: `"${title || 'Untitled'}" has changes that aren't saved.`,
    confirmLabel: 'Discard',
    danger: true,
  });
}
