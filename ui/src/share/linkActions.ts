import { invoke } from '../ipc';
import { errorText, notify } from '../toast';
import { copyText } from './copyText';

export const HTTPS_ONLY = 'Only https links can be opened.';
export const CLIPBOARD_BUSY = 'The clipboard is busy. Try again.';

/** Copies a link and says whether that worked. */
export async function copyLink(url: string): Promise<void> {
  if (await copyText(url)) notify.success('Link copied');
  else notify.error(CLIPBOARD_BUSY);
}

/**
 * Hands a share page's address to the user's default browser. The address comes from the service's
 * answer, so only an https one goes to the opener (which would also take http, mailto and tel);
 * anything else opens nothing and says so. Failures are shown as error toasts.
 */
export async function openInBrowser(url: string): Promise<void> {
  if (!url.startsWith('https://')) {
    notify.error(HTTPS_ONLY);
    return;
  }
  try {
    await invoke('plugin:opener|open_url', { url });
  } catch (error) {
    notify.error(errorText(error));
  }
}
