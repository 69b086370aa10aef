import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { promisify } from 'node:util';
import { useApp } from './lib/fixture.mjs';
import { sleep, waitFor } from './lib/wait.mjs';
import { sizeHints, windowGeometry } from './lib/window.mjs';
import { openPage } from './lib/runner-setup.mjs';
import { startCountingServer } from './lib/fake-server.mjs';

// How long a navigation that was let through would need to replace the page (it loads from this
// machine); a refused one never does.
const SETTLE_MS = 750;

describe('window "main"', () => {
  const ctx = useApp({ name: 'window' });

  it('opens visible and centred at 1400 x 860 titled "Vespra", with a 1000 x 700 minimum and no maximum', async () => {
    const id = await ctx.app.window(); // found by its title, "Vespra"
    const g = await windowGeometry(id);
    assert.equal(g.mapState, 'IsViewable');
    assert.deepEqual([g.width, g.height], [1400, 860]);
    assert.ok(
      Math.abs(g.x - (g.screen.width - g.width) / 2) <= 1,
      `x ${g.x} on a ${g.screen.width} wide screen`,
    );
    assert.ok(
      Math.abs(g.y - (g.screen.height - g.height) / 2) <= 1,
      `y ${g.y} on a ${g.screen.height} high screen`,
    );
    assert.deepEqual(await sizeHints(id), { min: { width: 1000, height: 700 }, max: null });
    const rect = await ctx.app.session.windowRect();
    assert.deepEqual([rect.width, rect.height], [1400, 860]);
  });

  it('cannot be resized below 1000 x 700', async () => {
    const { session } = ctx.app;
    try {
      const rect = await session.setWindowRect({ width: 600, height: 400 });
      assert.deepEqual([rect.width, rect.height], [1000, 700]);
    } finally {
      await session.setWindowRect({ width: 1400, height: 860 });
    }
  });
});

describe('the page', () => {
  const ctx = useApp({ name: 'page' });
  let server;
  before(async () => {
    server = await startCountingServer();
  });
  after(() => server?.close());

  it('shows /library when loaded at "/" without adding a history entry for the redirect', async () => {
    const { session } = ctx.app;
    const before = await session.execute('return history.length');
    await session.navigate('app://localhost/');
    // The router redirects once it has rendered, which may be after the load event.
    await waitFor(() => session.execute('return location.pathname === "/library"'), {
      what: 'the redirect to /library',
    });
    const [length, title] = await session.execute('return [history.length, document.title]');
    assert.equal(length, before + 1);
    assert.equal(title, 'Vespra');
  });

  it('is a secure context with crypto.randomUUID', async () => {
    const [secure, origin, uuid] = await ctx.app.session.execute(
      'return [isSecureContext, location.origin, crypto.randomUUID()]',
    );
    assert.equal(secure, true);
    assert.equal(origin, 'app://localhost');
    assert.match(uuid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it('refuses an inline script and reports it, but applies an inline style attribute', async () => {
    const result = await ctx.app.session.executeAsync(`
      const done = arguments[0];
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true';
      document.body.appendChild(script);
      const styled = document.createElement('div');
      styled.setAttribute('style', 'color: rgb(1, 2, 3)');
      document.body.appendChild(styled);
      setTimeout(() => {
        done({ ran: window.__inlineRan === true, violations, color: getComputedStyle(styled).color });
        script.remove();
        styled.remove();
      }, 100);`);
    assert.equal(result.ran, false);
    assert.ok(
      result.violations.length === 1 && result.violations[0].startsWith('script-src'),
      `violations: ${result.violations}`,
    );
    assert.equal(result.color, 'rgb(1, 2, 3)');
  });

  it('cannot reach a network address itself', async () => {
    const result = await ctx.app.session.executeAsync(
      `const [origin, done] = arguments;
      const img = new Image();
      const image = new Promise((r) => { img.onload = () => r('loaded'); img.onerror = () => r('blocked'); });
      img.src = origin + '/image.png';
      Promise.all([
        fetch(origin + '/fetch').then(() => 'fetched', () => 'blocked'),
        new Promise((r) => { const x = new XMLHttpRequest(); x.onload = () => r('loaded'); x.onerror = () => r('blocked');
          try { x.open('GET', origin + '/xhr'); x.send(); } catch { r('blocked'); } }),
        image,
      ]).then(done);`,
      server.origin,
    );
    assert.deepEqual(result, ['blocked', 'blocked', 'blocked']);
    assert.deepEqual(server.requests, []);
  });

  it('keeps every other address out of the main frame', async () => {
    const { session } = ctx.app;
    const targets = [
      'https://example.invalid/',
      `${server.origin}/page`,
      'app://localhost.evil/',
      'app://localhost:8080/',
      'app://evil/index.html',
      'file:///etc/hostname',
    ];
    for (const target of targets) {
      await session.execute('window.__stayed = true; location.href = arguments[0]', target);
      await sleep(SETTLE_MS);
      const [href, stayed] = await session.execute('return [location.href, window.__stayed === true]');
      assert.deepEqual({ target, href, stayed }, { target, href: 'app://localhost/library', stayed: true });
    }
    assert.equal(await session.execute('return window.open("app://localhost/library")'), null);
    assert.deepEqual(server.requests, []);
  });
});

describe('a close request from the window manager', () => {
  const ctx = useApp({ name: 'close' });

  it('closes the window and the application exits 0 when nothing is unsaved', async () => {
    await ctx.app.requestClose();
    assert.equal(await ctx.app.waitExit(), 0);
  });
});

describe('a termination signal', () => {
  const ctx = useApp({ name: 'sigterm' });

  it('ends the application with exit code 0', async () => {
    process.kill(ctx.app.pid, 'SIGTERM');
    assert.equal(await ctx.app.waitExit(), 0);
  });
});

// The web processes the application started: processes below it named WebKitWebProcess.
function webProcesses(appPid) {
  const parents = new Map();
  const names = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      names.set(Number(entry), stat.slice(stat.indexOf('(') + 1, close));
      parents.set(Number(entry), Number(stat.slice(close + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  const below = (pid) => {
    for (let p = parents.get(pid); p; p = parents.get(p)) if (p === appPid) return true;
    return false;
  };
  return [...names].filter(([pid, name]) => name.startsWith('WebKitWebProces') && below(pid)).map(([pid]) => pid);
}

// Kills the page's web process as a crash would and waits until it is gone.
async function crashPage(app) {
  const [pid] = await waitFor(() => {
    const pids = webProcesses(app.pid);
    return pids.length ? pids : null;
  }, { what: 'the web process' });
  process.kill(pid, 'SIGKILL');
  await waitFor(() => !webProcesses(app.pid).includes(pid), { what: `web process ${pid} to end` });
}

// The addresses the window finished loading, in order (test builds print each one).
const loads = (app) => [...app.stdout().matchAll(/^page-loaded (.*)$/gm)].map((m) => m[1]);

describe('a web process that dies', () => {
  const ctx = useApp({ name: 'crash' });

  it('reloads the page once on the route it showed, then shows a message with Reload', async () => {
    const { app } = ctx;
    await openPage(app.session, 'Settings', 'settings');
    // WebDriver ends its session with the crashed page; from here on the window's own output
    // and the X server tell what happens.
    const before = loads(app).length;
    await crashPage(app);
    await waitFor(() => loads(app).length > before, { timeoutMs: 20_000, what: 'the page to load again' });
    assert.deepEqual(loads(app).slice(before), ['app://localhost/settings']);
    assert.match(app.stderr(), /The page's web process crashed: reloading the page\./);

    // Dying again at once: no second reload, the window shows its own message instead.
    await crashPage(app);
    await waitFor(() => /web process crashed again: showing the reload message\./.test(app.stderr()), {
      what: 'the reload message',
    });
    await sleep(SETTLE_MS);
    assert.equal(loads(app).length, before + 1, 'no reload without the button');
    assert.equal(app.exitCode(), null);

    // Its Reload button has the keyboard focus: Return brings the page back on the same route.
    const id = await app.window();
    await promisify(execFile)('xdotool', ['windowfocus', '--sync', String(id), 'key', 'Return']);
    await waitFor(() => loads(app).length > before + 1, { timeoutMs: 20_000, what: 'the page after Reload' });
    assert.deepEqual(loads(app).slice(before), ['app://localhost/settings', 'app://localhost/settings']);

    // The window still closes and the application exits 0.
    await app.requestClose();
    assert.equal(await app.waitExit(), 0);
  });
});
