// What the page benchmarks share: a private X server (unless DISPLAY is set), a private session
// bus, a fresh home and the application under WebDriver, all stopped again afterwards.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, waitForPage } from '../../e2e/lib/app.mjs';
import { freshHome } from '../../e2e/lib/fresh-home.mjs';
import { startSessionBus } from '../../e2e/lib/session-bus.mjs';
import { startXvfb } from '../../e2e/lib/xvfb.mjs';

export const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// Starts the application with its page loaded and resolves to what `run(app)` resolves to; `env`
// adds to the application's environment.
export async function withBenchApp(name, run, { env = {} } = {}) {
  const out = process.env.VESPRA_OUT;
  mkdirSync(out, { recursive: true });
  const xvfb = process.env.DISPLAY ? null : await startXvfb(join(out, `${name}-xvfb.log`));
  if (xvfb) process.env.DISPLAY = xvfb.display;
  const bus = await startSessionBus(join(out, `${name}-dbus.log`));
  const home = freshHome('vespra-bench-');
  let app;
  try {
    app = await launchApp({
      name: `${name}-bench`,
      env: { ...home.env, DBUS_SESSION_BUS_ADDRESS: bus.address, NO_AT_BRIDGE: '1', ...env },
    });
    await waitForPage(app.session);
    return await run(app);
  } finally {
    await app?.quit().catch(() => {});
    home.remove();
    await bus.stop();
    await xvfb?.stop();
  }
}
