import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { useApp } from './lib/fixture.mjs';
import { sleep, waitFor } from './lib/wait.mjs';
import { sizeHints, windowGeometry } from './lib/window.mjs';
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
