// The Account section of Settings against the fake account service: the test plays the browser
// (the test build records the address the sign-in opens instead of starting one), so it can agree,
// or leave the page waiting and press Cancel.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { connect } from 'node:net';
import { useAccountServices } from './lib/account-services.mjs';
import { useApp } from './lib/fixture.mjs';
import { openerLog } from './lib/opener-log.mjs';
import { clickButton, confirmDialog } from './lib/ui.mjs';
import { waitFor } from './lib/wait.mjs';

const log = openerLog();
const { opened } = log;
const env = { VESPRA_TEST_OPENER_LOG: log.path };
const services = useAccountServices(env);

// What the section shows: its rows, its red error line and its buttons.
const section = (session) =>
  session.execute(`
    const root = document.querySelector('.account-section');
    if (!root) return null;
    return {
      status: root.dataset.status,
      rows: [...root.querySelectorAll('.account-row')].map((r) => r.textContent),
      error: root.querySelector('.account-error')?.textContent ?? null,
      errorColor: root.querySelector('.account-error') ? getComputedStyle(root.querySelector('.account-error')).color : null,
    };`);
const sectionShows = (session, status, what) =>
  waitFor(async () => {
    const shown = await section(session);
    return shown?.status === status && shown;
  }, { what });

// The address the sign-in opened after the `seen` earlier ones.
const nextOpened = (seen) => waitFor(() => opened()[seen], { what: 'the sign-in to open the browser' });

const portRefuses = (port) =>
  new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => (socket.destroy(), resolve(false)));
    socket.once('error', () => resolve(true));
  });

describe('the account in Settings', () => {
  const ctx = useApp({ name: 'account', env });

  it('signs in through the browser and shows the account', async () => {
    const { session } = ctx.app;
    await clickButton(session, '⚙Settings', 'nav.sidebar');
    await sectionShows(session, 'signedOut', 'the Sign in button');
    const seen = opened().length;
    await clickButton(session, 'Sign in with Holvik');
    const waiting = await sectionShows(session, 'signingIn', 'the sign-in to wait for the browser');
    assert.deepEqual(waiting.rows, ['Finish signing in in your browser…Cancel']);

    // The browser: the authorize page redirects to the loopback listener, which answers the page.
    const authorize = await nextOpened(seen);
    assert.ok(authorize.startsWith(`${services.fake.origin}/oauth/authorize?response_type=code&client_id=yxffqg-gxprlc&`));
    const redirect = await fetch(authorize, { redirect: 'manual' });
    assert.equal(redirect.status, 302);
    const callback = await fetch(redirect.headers.get('location'));
    assert.equal(callback.status, 200);
    assert.match(await callback.text(), /You're signed in to Vespra/);

    const signedIn = await sectionShows(session, 'signedIn', 'the account');
    // Under the account's row: the sync row.
    assert.equal(signedIn.rows[0], 'ada@example.comSign out');
    assert.match(signedIn.rows[1], / · syncs automatically$/);
    assert.equal(signedIn.rows.length, 2);
    assert.equal(signedIn.error, null);
    assert.deepEqual(services.fake.problems, []);
    await ctx.app.screenshot('account-signed-in');

    // Nothing the page holds carries a token.
    const pageText = await session.execute(
      'return document.documentElement.outerHTML + JSON.stringify({ ...localStorage });',
    );
    for (const token of services.fake.liveRefreshTokens()) assert.ok(!pageText.includes(token));
    assert.deepEqual(
      JSON.parse(await session.execute("return localStorage.getItem('vespra-account');")),
      { id: 'acct-1', email: 'ada@example.com', name: 'Ada Lovelace' },
    );
  });

  it('asks before signing out, and signs out', async () => {
    const { session } = ctx.app;
    await clickButton(session, 'Sign out', '.account-section');
    const question = await waitFor(() => confirmDialog(session), { what: 'the sign-out question' });
    assert.deepEqual(
      { title: question.title, message: question.message, buttons: question.buttons },
      {
        title: 'Sign out of Holvik?',
        message: 'Your prompts, keys and history stay on this computer.',
        buttons: ['Cancel', 'Sign out'],
      },
    );
    await clickButton(session, 'Cancel', '.overlay');
    await waitFor(async () => (await confirmDialog(session)) === null, { what: 'the question to close' });
    assert.equal((await section(session)).status, 'signedIn');
    assert.equal(services.fake.routeRequests('logout').length, 0);

    await clickButton(session, 'Sign out', '.account-section');
    await waitFor(() => confirmDialog(session), { what: 'the sign-out question' });
    await clickButton(session, 'Sign out', '.overlay');
    const signedOut = await sectionShows(session, 'signedOut', 'the Sign in button again');
    assert.deepEqual(signedOut.rows, ['Sign in with Holvik']);
    assert.equal(services.fake.routeRequests('logout').length, 1);
    assert.equal(await session.execute("return localStorage.getItem('vespra-account');"), null);
  });

  it('Cancel while signing in ends it with its sentence and closes the listener', async () => {
    const { session } = ctx.app;
    const seen = opened().length;
    await clickButton(session, 'Sign in with Holvik');
    const authorize = await nextOpened(seen);
    const port = Number(/127\.0\.0\.1%3A(\d+)%2Fcallback/.exec(authorize)[1]);
    await clickButton(session, 'Cancel', '.account-section');
    const cancelled = await sectionShows(session, 'signedOut', 'the cancelled sign-in');
    assert.deepEqual(cancelled.rows, ['Sign in with Holvik']);
    assert.equal(cancelled.error, 'Sign-in cancelled.');
    assert.equal(cancelled.errorColor, 'rgb(239, 111, 122)'); // the theme's red
    assert.ok(await portRefuses(port));
  });
});
