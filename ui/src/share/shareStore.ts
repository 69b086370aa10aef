import { create } from 'zustand';
import type { PromptRow } from '../db';
import { invoke } from '../ipc';
import { errorText } from '../toast';
import { isShareExpired } from './shareDates';
import type { ShareCreate, ShareInfo } from './shareTypes';

export interface ShareState {
  /** The user's links; null until a load has succeeded. */
  shares: ShareInfo[] | null;
  /** A load is running. */
  loading: boolean;
  /** The last load's failure; "" when none. */
  error: string;

  /** Reads the list again; a failure keeps the list that was there. */
  load(): Promise<void>;
  /** Publishes the prompt's saved fields, or replaces the text of its link. Failures reject. */
  share(prompt: PromptRow, days: number | null): Promise<ShareInfo>;
  /** Turns a link off; a failure rejects and leaves the list as it was. */
  revoke(slug: string): Promise<void>;
  /** The prompt's first live link in list order; null when none or nothing is loaded. */
  forPrompt(promptId: string): ShareInfo | null;
}

/** The prompt's first live link among `shares`. */
export function liveShareFor(shares: readonly ShareInfo[] | null, promptId: string): ShareInfo | null {
  return shares?.find((s) => s.promptId === promptId && !isShareExpired(s)) ?? null;
}

export const useShareStore = create<ShareState>()((set, get) => ({
  shares: null,
  loading: false,
  error: '',

  async load() {
    set({ loading: true, error: '' });
    try {
      // Loads aren't coordinated: the last answer to arrive is the list.
      const shares = await invoke<ShareInfo[]>('share_list');
      set({ shares });
    } catch (error) {
      set({ error: errorText(error) });
    } finally {
      set({ loading: false });
    }
  },

  async share(prompt, days) {
    const request: ShareCreate = {
      promptId: prompt.id,
      title: prompt.title,
      description: prompt.description,
      content: prompt.content,
      tags: prompt.tags,
      expiresInDays: days,
    };
    const created = await invoke<ShareInfo>('share_create', { request });
    // The service may answer with a link already listed (an update): it moves to the front.
    set((s) => ({ shares: [created, ...(s.shares ?? []).filter((x) => x.slug !== created.slug)] }));
    return created;
  },

  async revoke(slug) {
    await invoke('share_revoke', { slug });
    set((s) => ({ shares: s.shares === null ? null : s.shares.filter((x) => x.slug !== slug) }));
  },

  forPrompt(promptId) {
    return liveShareFor(get().shares, promptId);
  },
}));
