// Which window has the keyboard focus, and taking it away, on a display without a window manager:
// there a window that asks for focus gets it from the X server directly, so the answer is exact.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

// The window holding the input focus, or null when the focus is on the root or nowhere.
export async function focusedWindow() {
  const { stdout } = await run('xdotool', ['getwindowfocus', '-f']).catch((e) => ({ stdout: e.stdout ?? '' }));
  const id = Number(stdout.trim());
  return Number.isInteger(id) && id > 1 ? id : null;
}

// Gives the focus to the root window, as when the user has clicked elsewhere.
export async function focusRoot() {
  const { stdout } = await run('xwininfo', ['-root']);
  const root = /Window id: (0x[0-9a-f]+)/.exec(stdout)?.[1];
  await run('xdotool', ['windowfocus', String(Number(root))]);
}

// Takes the window off the screen the way the desktop hides it (xdotool's windowminimize needs a
// window manager, which a bare X server has none of).
export async function hideWindow(id) {
  await run('xdotool', ['windowunmap', '--sync', String(id)]);
}

// The visible top-level windows titled `title`, of any process.
export async function visibleWindows(title = 'Vespra') {
  const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]).catch((e) => ({
    stdout: e.stdout ?? '',
  }));
  return stdout.split('\n').filter(Boolean).map(Number).sort();
}
