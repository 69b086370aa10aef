import { create } from 'zustand';
import { errorText } from '../toast';
import { progressPercent } from './progress';
import { checkUpdate, downloadAndInstall, restartApp, type UpdateHandle } from './updater';

export type UpdateStatus =
  | 'idle'
  | 'checking'
  | 'available'
  | 'up-to-date'
  | 'downloading'
  | 'error';

export interface UpdateStore {
  status: UpdateStatus;
  /** Offered by the last check that found one; a check that finds none keeps it. */
  version: string | null;
  progress: number | null;
  error: string | null;
  /** The user hid the banner with "Later". */
  dismissed: boolean;
  /** An update handle is kept, so an install can start. */
  held: boolean;
  checkForUpdate(options?: { silent?: boolean }): Promise<void>;
  installUpdate(): Promise<void>;
  dismiss(): void;
}

type UpdateView = Pick<UpdateStore, 'status' | 'version' | 'dismissed' | 'held'>;

/** Whether the install is offered: an update found, or a failure while one is still kept. */
export function installOffered(s: UpdateView): boolean {
  return s.held && (s.status === 'available' || (s.status === 'error' && s.version !== null));
}

/** Whether the banner shows. */
export function bannerShown(s: UpdateView): boolean {
  return !s.dismissed && (s.status === 'downloading' || installOffered(s));
}

export const INITIAL_UPDATE_STATE = {
  status: 'idle',
  version: null,
  progress: null,
  error: null,
  dismissed: false,
  held: false,
} as const satisfies Partial<UpdateStore>;

// Beside the store: what the last successful check returned, null once a check finds nothing.
// Installs always use it.
let handle: UpdateHandle | null = null;

function keep(update: UpdateHandle | null): { held: boolean } {
  handle = update;
  return { held: update !== null };
}

export const useUpdateStore = create<UpdateStore>()((set, get) => ({
  ...INITIAL_UPDATE_STATE,

  async checkForUpdate({ silent = false } = {}) {
    const { status } = get();
    if (status === 'checking' || status === 'downloading') return;
    set({ status: 'checking', error: null });
    try {
      const update = await checkUpdate();
      if (update)
        set({ ...keep(update), status: 'available', version: update.version, dismissed: false });
      else set({ ...keep(null), status: silent ? 'idle' : 'up-to-date' });
    } catch (error) {
      if (silent) set({ status: 'idle' });
      else set({ status: 'error', error: errorText(error) });
    }
  },

  async installUpdate() {
    const update = handle;
    if (!update || get().status === 'downloading') return;
    set({ status: 'downloading', progress: null, error: null });
    let total = 0;
    let received = 0;
    try {
      await downloadAndInstall(update, (event) => {
        if (event.event === 'started') {
          total = event.contentLength ?? 0;
          return;
        }
        received += event.chunkLength;
        const progress = progressPercent(received, total);
        // One render per percent, not per chunk.
        if (progress !== get().progress) set({ progress });
      });
      await restartApp();
    } catch (error) {
      set({ status: 'error', error: errorText(error), dismissed: false });
    }
  },

  dismiss() {
    set({ dismissed: true });
  },
}));

/** Back to the start-up state, handle included (tests). */
export function resetUpdateStore(): void {
  handle = null;
  useUpdateStore.setState({ ...INITIAL_UPDATE_STATE });
}
