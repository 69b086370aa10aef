import { beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { useApp } from './lib/fixture.mjs';
import { openerLog } from './lib/opener-log.mjs';
import { invoke } from './lib/page.mjs';
import { clickWith } from './lib/pointer.mjs';
import { sleep, waitFor } from './lib/wait.mjs';

// What the opener hands to the desktop is written here instead (a test build's hook).
const log = openerLog();
const { opened } = log;

// How long a navigation or an open that was let through would need to show; a refused one never does.
const SETTLE_MS = 750;

describe('opening addresses outside the application', () => {
  const ctx = useApp({ name: 'opener', env: { VESPRA_TEST_OPENER_LOG: log.path } });
  let seen = 0;
  // Addresses opened since the last call.
  const newlyOpened = () => {
    const all = opened();
    const fresh = all.slice(seen);
    seen = all.length;
    return fresh;
  };
  beforeEach(() => newlyOpened());

  it('opens http, https, mailto and tel addresses and refuses anything else or a named program', async () => {
    const { session } = ctx.app;
    const cases = [
      [{ url: 'https://example.com/a?b=1#c' }, null],
      [{ url: 'http://example.com/' }, null],
      [{ url: 'mailto:someone@example.com' }, null],
      [{ url: 'tel:+4912345678' }, null],
      [{ url: 'file:///etc/passwd' }, 'Not allowed to open url file:///etc/passwd'],
      [{ url: 'HTTPS://X' }, 'Not allowed to open url HTTPS://X'],
      [{ url: 'javascript:alert(1)' }, 'Not allowed to open url javascript:alert(1)'],
      [{ url: 'app://localhost/library' }, 'Not allowed to open url app://localhost/library'],
      [{ url: 'https://example.com/', with: 'firefox' }, 'Not allowed to open url https://example.com/ with firefox'],
    ];
    for (const [args, refusal] of cases) {
      const call = invoke(session, 'plugin:opener|open_url', args);
      if (refusal) await assert.rejects(call, { message: refusal }, args.url);
      else assert.equal(await call, null, args.url);
    }
    assert.deepEqual(newlyOpened(), [
      'https://example.com/a?b=1#c',
      'http://example.com/',
      'mailto:someone@example.com',
      'tel:+4912345678',
    ]);
  });

  it('passes a click on a link that would open a new window to the opener, and keeps the page', async () => {
    const { session } = ctx.app;
    const blank = (href) => ({ target: '_blank', href });
    const cases = [
      { what: 'target _blank, https', attrs: blank('https://example.com/b?q=1'), opens: 'https://example.com/b?q=1' },
      { what: 'target _blank, http', attrs: blank('http://example.com/'), opens: 'http://example.com/' },
      { what: 'target _blank, upper-case scheme', attrs: blank('HTTPS://Example.COM/Up'), opens: 'https://example.com/Up' },
      {
        what: 'target _blank, on an element inside the link',
        attrs: blank('https://example.com/inner'),
        inner: true,
        opens: 'https://example.com/inner',
      },
      { what: 'target _blank, tel', attrs: blank('tel:+4912345678'), opens: 'tel:+4912345678' },
      {
        what: 'no target, Ctrl held, mailto',
        attrs: { href: 'mailto:someone@example.com' },
        modifiers: ['Control'],
        opens: 'mailto:someone@example.com',
      },
      {
        what: 'no target, Shift held, https',
        attrs: { href: 'https://example.com/shift' },
        modifiers: ['Shift'],
        opens: 'https://example.com/shift',
      },
      { what: 'no target, plain click', attrs: { href: 'https://example.com/plain' } },
      { what: 'another target', attrs: { target: 'other', href: 'https://example.com/other' } },
      { what: 'target _blank, Alt held', attrs: blank('https://example.com/alt'), modifiers: ['Alt'] },
      { what: 'target _blank, Meta held', attrs: blank('https://example.com/meta'), modifiers: ['Meta'] },
      // WebKit's WebDriver reports the release of any button as the primary one's, so this click
      // is the page's own event.
      { what: 'target _blank, middle button', attrs: blank('https://example.com/middle'), middle: true },
      { what: 'target _blank, handled by the page', attrs: blank('https://example.com/handled'), handled: true },
      { what: 'target _blank, javascript', attrs: blank('javascript:window.__ran=true') },
      { what: 'target _blank, file', attrs: blank('file:///etc/passwd') },
      { what: 'target _blank, a page of the application', attrs: blank('/settings') },
      // Only the nearest link counts, and it has no address.
      {
        what: 'a link without an address inside one with it',
        attrs: { target: '_blank' },
        outer: blank('https://example.com/outer'),
      },
    ];
    for (const { what, attrs, inner = false, handled = false, modifiers = [], middle = false, outer = null, opens } of cases) {
      const target = await session.execute(
        `const [attrs, inner, handled, outer] = arguments;
        document.getElementById('e2e-links')?.remove();
        const box = document.createElement('div');
        box.id = 'e2e-links';
        box.style.cssText = 'position:fixed;left:300px;top:200px;z-index:2147483647;background:#fff;padding:8px';
        const link = document.createElement('a');
        for (const [k, v] of Object.entries(attrs)) link.setAttribute(k, v);
        link.textContent = 'the link';
        if (handled) link.addEventListener('click', (e) => e.preventDefault());
        if (outer) {
          // Markup can't nest links; a script can.
          const wrapper = document.createElement('a');
          for (const [k, v] of Object.entries(outer)) wrapper.setAttribute(k, v);
          wrapper.appendChild(link);
          box.appendChild(wrapper);
        } else box.appendChild(link);
        document.body.appendChild(box);
        window.__stayed = true;
        if (!inner) return link;
        const span = document.createElement('span');
        span.textContent = ' (inside)';
        link.appendChild(span);
        return span;`,
        attrs,
        inner,
        handled,
        outer,
      );
      if (middle)
        await session.execute(
          'arguments[0].dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, composed: true, button: 1 }))',
          target,
        );
      else await clickWith(session, target, { modifiers });
      if (opens) await waitFor(() => opened().length > seen, { what: `${what} to be opened` });
      await sleep(SETTLE_MS);
      assert.deepEqual(newlyOpened(), opens ? [opens] : [], what);
      const [href, stayed, ran] = await session.execute(
        'return [location.href, window.__stayed === true, window.__ran === true]',
      );
      assert.deepEqual({ href, stayed, ran }, { href: 'app://localhost/library', stayed: true, ran: false }, what);
    }
    await session.execute('document.getElementById("e2e-links")?.remove()');
  });
});

describe('the page\'s alert and confirm', () => {
  const ctx = useApp({ name: 'dialogs' });

  it('go to the message dialog, which the page may not call: confirm answers false, alert does not throw', async () => {
    const { session } = ctx.app;
    await assert.rejects(invoke(session, 'plugin:dialog|message', { message: 'x' }), {
      message: 'Command plugin:dialog|message not allowed by ACL',
    });
    const result = await session.executeAsync(`
      const done = arguments[0];
      let alerted;
      try { alerted = { value: window.alert('Hello') ?? null }; } catch (e) { alerted = { threw: String(e) }; }
      const asked = window.confirm('Delete it?');
      Promise.resolve(asked).then(
        (answer) => done({ alerted, isPromise: asked instanceof Promise, answer }),
        (e) => done({ alerted, isPromise: asked instanceof Promise, threw: String(e) }));`);
    assert.deepEqual(result, { alerted: { value: null }, isPromise: true, answer: false });
  });
});
