// The application's X window as the X server sees it.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { waitFor } from './wait.mjs';

const run = promisify(execFile);

// The visible top-level window of a process titled `title` (GTK also makes a hidden leader window).
export async function findWindow(pid, title = 'Vespra') {
  return waitFor(
    async () => {
      const { stdout } = await run('xdotool', [
        'search',
        '--onlyvisible',
        '--pid',
        String(pid),
        '--name',
        `^${title}$`,
      ]).catch((e) => ({ stdout: e.stdout ?? '' }));
      const ids = stdout.split('\n').filter(Boolean);
      return ids.length === 1 ? Number(ids[0]) : null;
    },
    { what: `one visible window "${title}" of process ${pid}` },
  );
}

// Position and size of a window (and of the screen), from xwininfo.
export async function windowGeometry(id) {
  const parse = (text) => {
    const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(text)?.[1]);
    return {
      x: num('Absolute upper-left X'),
      y: num('Absolute upper-left Y'),
      width: num('Width'),
      height: num('Height'),
      mapState: /Map State:\s+(\w+)/.exec(text)?.[1],
    };
  };
  const [win, root] = await Promise.all([run('xwininfo', ['-id', String(id)]), run('xwininfo', ['-root'])]);
  return { ...parse(win.stdout), screen: parse(root.stdout) };
}

// The size limits the window gives the window manager (WM_NORMAL_HINTS).
export async function sizeHints(id) {
  const { stdout } = await run('xprop', ['-id', String(id), 'WM_NORMAL_HINTS']);
  const size = (label) => {
    const m = new RegExp(`${label} size: (\\d+) by (\\d+)`).exec(stdout);
    return m ? { width: Number(m[1]), height: Number(m[2]) } : null;
  };
  return { min: size('minimum'), max: size('maximum') };
}
