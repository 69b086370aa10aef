// What the page benchmarks share: a private X server (unless DISPLAY is set), a private session
// bus, a fresh home and the application under WebDriver, all stopped again afterwards.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, waitForPage } from '../../e2e/lib/app.mjs';
import { freshHome } from '../../e2e/lib/fresh-home.mjs';
import { spawnGroup } from '../../e2e/lib/processes.mjs';
import { startSessionBus } from '../../e2e/lib/session-bus.mjs';
import { startXvfb } from '../../e2e/lib/xvfb.mjs';

export const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// An unlocked gnome-keyring on the bus, keeping its keyring in the fresh home (the password only
// has to be non-empty). Resolves once the Secret Service answers; returns its stop function.
async function startKeyring(env, log) {
  const daemon = spawnGroup(
    'sh',
    ['-c', 'printf %s vespra-bench | exec gnome-keyring-daemon --foreground --unlock --components=secrets'],
    { log, env },
  );
  const waited = spawnGroup('gdbus', ['wait', '--session', '--timeout', '10', 'org.freedesktop.secrets'], { log, env });
  const code = await new Promise((r) => waited.once('exit', r));
  if (code !== 0) {
    await daemon.stopGroup();
    throw new Error(`The keyring did not start (see ${log}).`);
  }
  return () => daemon.stopGroup();
}

// Starts the application with its page loaded and resolves to what `run(app)` resolves to; `env`
// adds to the application's environment; `keyring` gives it an unlocked Secret Service.
export async function withBenchApp(name, run, { env = {}, keyring = false } = {}) {
  const out = process.env.VESPRA_OUT;
  mkdirSync(out, { recursive: true });
  const xvfb = process.env.DISPLAY ? null : await startXvfb(join(out, `${name}-xvfb.log`));
  if (xvfb) process.env.DISPLAY = xvfb.display;
  const bus = await startSessionBus(join(out, `${name}-dbus.log`));
  const home = freshHome('vespra-bench-');
  let app;
  let stopKeyring;
  try {
    const busEnv = { ...home.env, DBUS_SESSION_BUS_ADDRESS: bus.address, NO_AT_BRIDGE: '1' };
    if (keyring) stopKeyring = await startKeyring({ ...process.env, ...busEnv }, join(out, `${name}-keyring.log`));
    app = await launchApp({
      name: `${name}-bench`,
      env: { ...busEnv, ...env },
    });
    await waitForPage(app.session);
    return await run(app);
  } finally {
    await app?.quit().catch(() => {});
    await stopKeyring?.();
    home.remove();
    await bus.stop();
    await xvfb?.stop();
  }
}
