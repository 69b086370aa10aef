// A private D-Bus session with an unlocked keyring of its own, for a second copy of the program
// that must not share the credential entries of the file's session: each copy keeps its own
// refresh token, as separate computers do.
import { spawn } from 'node:child_process';
import { appendFileSync, closeSync, existsSync, mkdirSync, mkdtempSync, openSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// The keyring daemon stays in the foreground (and so in the group that stop() ends); the session
// prints its bus address once the Secret Service answers on it.
const SCRIPT = `
printf %s vespra-private | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
gdbus wait --session --timeout 10 org.freedesktop.secrets >/dev/null 2>&1 || exit 1
echo "$DBUS_SESSION_BUS_ADDRESS" >&3
exec sleep 100000`;

// Resolves to { address, env, stop }: `env` holds the bus address and the session's own XDG
// folders and home, to start the program with.
export async function startKeyringSession(log) {
  const root = mkdtempSync(join(tmpdir(), 'vespra-keyring-'));
  const env = {};
  for (const [name, key] of [
    ['data', 'XDG_DATA_HOME'],
    ['config', 'XDG_CONFIG_HOME'],
    ['cache', 'XDG_CACHE_HOME'],
    ['runtime', 'XDG_RUNTIME_DIR'],
    ['home', 'HOME'],
  ]) {
    env[key] = join(root, name);
    mkdirSync(env[key], { mode: 0o700 });
  }
  // The home moves, so the display's cookie file must be named where it is.
  const cookies = process.env.XAUTHORITY || (process.env.HOME ? join(process.env.HOME, '.Xauthority') : '');
  if (cookies && existsSync(cookies)) env.XAUTHORITY = cookies;
  // Its own process group, ended as a whole; also when this process ends first. (The end-to-end
  // runner kills the groups listed in $VESPRA_E2E_PGIDS when it has to end a file.)
  const out = openSync(log ?? join(root, 'session.log'), 'a');
  const session = spawn('dbus-run-session', ['--', 'sh', '-c', SCRIPT], {
    env: { ...process.env, ...env, DBUS_SESSION_BUS_ADDRESS: '' },
    stdio: ['ignore', out, out, 'pipe'],
    detached: true,
  });
  closeSync(out);
  if (process.env.VESPRA_E2E_PGIDS) appendFileSync(process.env.VESPRA_E2E_PGIDS, `${session.pid}\n`);
  const kill = () => {
    try {
      process.kill(-session.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  };
  process.once('exit', kill);
  const stop = async () => {
    const ended = session.exitCode !== null || session.signalCode !== null;
    const exited = ended ? Promise.resolve() : new Promise((r) => session.once('exit', r));
    kill();
    await exited;
    process.off('exit', kill);
    rmSync(root, { recursive: true, force: true });
  };
  try {
    env.DBUS_SESSION_BUS_ADDRESS = await new Promise((resolve, reject) => {
      let text = '';
      const timer = setTimeout(() => reject(new Error('The private keyring did not start within 15 s.')), 15_000);
      session.stdio[3].on('data', (d) => {
        text += d;
        if (text.includes('\n')) {
          clearTimeout(timer);
          resolve(text.trim());
        }
      });
      session.once('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`The private keyring session ended with ${code}.`));
      });
    });
  } catch (error) {
    await stop();
    throw error;
  }
  return { address: env.DBUS_SESSION_BUS_ADDRESS, env, stop };
}
