import { listen } from '../ipc';
import { notify } from '../toast';

// The native side saves the web view's downloads into the user's download folder under a name
// that doesn't collide, and reports how each one ended.
export const DOWNLOAD_FINISHED = 'download-finished';
export const DOWNLOAD_FAILED = 'download-failed';

export interface DownloadFinished {
  name: string;
  path: string;
}

export interface DownloadFailed {
  name: string;
  error: string;
}

// A blob URL must outlive its download; this only bounds one whose end never gets reported.
const URL_LIFETIME_MS = 10 * 60_000;

function folderOf(path: string): string {
  const cut = path.lastIndexOf('/');
  return cut > 0 ? path.slice(0, cut) : path;
}

interface Pending {
  name: string;
  url: string;
  timer: ReturnType<typeof setTimeout>;
}

/** Makes the page's download function; one per page, sharing one pair of event listeners. */
export function createDownloads(): (name: string, text: string) => Promise<void> {
  let watching: Promise<void> | null = null;
  const pending: Pending[] = [];

  const release = (entry: Pending | undefined) => {
    if (!entry) return;
    clearTimeout(entry.timer);
    URL.revokeObjectURL(entry.url);
  };

  // Blob downloads start and end in the order they were clicked, so the oldest is the one ending.
  const onFinished = ({ payload }: { payload: DownloadFinished }) => {
    release(pending.shift());
    notify.success(
      payload.path ? `Saved ${payload.name} to ${folderOf(payload.path)}` : `Saved ${payload.name}`,
    );
  };
  const onFailed = ({ payload }: { payload: DownloadFailed }) => {
    const entry = pending.shift();
    release(entry);
    notify.error(`Could not save ${payload.name || entry?.name || 'the file'}: ${payload.error}`);
  };

  const watch = (): Promise<void> => {
    if (watching) return watching;
    const attempt = (async () => {
      const stop = await listen<DownloadFinished>(DOWNLOAD_FINISHED, onFinished);
      try {
        await listen<DownloadFailed>(DOWNLOAD_FAILED, onFailed);
      } catch (error) {
        await stop().catch(() => {});
        throw error;
      }
    })();
    watching = attempt;
    attempt.catch(() => {
      if (watching === attempt) watching = null;
    });
    return attempt;
  };

  return async (name, text) => {
    try {
      await watch();
    } catch (error) {
      // The file is still saved; only its outcome can't be shown.
      console.error(`The outcome of downloading ${name} can't be shown:`, error);
    }
    const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
    const entry: Pending = {
      name,
      url,
      timer: setTimeout(() => {
        const index = pending.indexOf(entry);
        if (index >= 0) pending.splice(index, 1);
        URL.revokeObjectURL(url);
      }, URL_LIFETIME_MS),
    };
    pending.push(entry);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.hidden = true;
    document.body.append(link);
    try {
      link.click();
    } catch (error) {
      pending.splice(pending.indexOf(entry), 1);
      release(entry);
      throw error;
    } finally {
      link.remove();
    }
  };
}

/** Saves `text` as a JSON file in the user's download folder; the outcome shows as a toast. */
export const downloadJson: (name: string, text: string) => Promise<void> = createDownloads();
