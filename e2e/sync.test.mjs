// Cloud sync in the real application against the fake sync service: signing in through the
// Account section starts the first pass; a second copy of the program on a profile of its own (its
// own message bus and keyring) signed in to the same account takes an edit from the first, and
// loses a conflicting one with the toast and the text kept in its versions; signing out resets
// the sync state.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startSyncService } from '../tests/fakes/sync_service.mjs';
import { launchApp, waitForPage } from './lib/app.mjs';
import { useApp } from './lib/fixture.mjs';
import { inPage, sqlExecute, sqlSelect, waitForLibraryLoad } from './lib/in-page.mjs';
import { startKeyringSession } from './lib/keyring-session.mjs';
import { focusRoot } from './lib/focus.mjs';
import { chord } from './lib/keyboard.mjs';
import { invoke } from './lib/page.mjs';
import { clickButton, confirmDialog, toasts, waitForToast } from './lib/ui.mjs';
import { waitFor } from './lib/wait.mjs';

const EXAMPLE = '9a7c3e10-5b2d-4f6e-8a31-000000000101';
const OTHER_EXAMPLE = '9a7c3e10-5b2d-4f6e-8a31-000000000102';
const CONFLICT = "An edit made here lost to a newer one from another device. It is in the prompt's version history.";

const env = { VESPRA_TEST_BROWSER: 'follow' };
let fake;

before(async () => {
  fake = await startSyncService();
  Object.assign(env, { VESPRA_TEST_CORE_URL: fake.origin, VESPRA_TEST_API_URL: fake.origin });
});
after(() => fake?.close());

// The sidebar's sync status line, or null while it shows nothing.
const indicator = (session) =>
  session.execute(`
    const b = document.querySelector('.sidebar-foot .sync-indicator');
    return b && { label: b.textContent, tone: [...b.classList].find((c) => c !== 'sync-indicator'), title: b.title, disabled: b.disabled };`);
const indicatorSays = (session, label) =>
  waitFor(async () => (await indicator(session))?.label === label, { what: `the indicator to say "${label}"` });

async function signInThroughSettings(session) {
  await clickButton(session, '⚙Settings', 'nav.sidebar');
  await waitFor(() => session.execute(`return !!document.querySelector('.account-section[data-status="signedOut"]')`), {
    what: 'the Sign in button',
  });
  await clickButton(session, 'Sign in with Holvik', '.account-section');
  await waitFor(() => session.execute(`return !!document.querySelector('.account-section[data-status="signedIn"]')`), {
    what: 'the signed-in account',
  });
}

const contentOf = async (session, id) => (await sqlSelect(session, 'SELECT content FROM prompts WHERE id=?', [id]))[0]?.content;

// Opens a prompt in the library's editor.
async function openPrompt(session, id) {
  await clickButton(session, '◈Library', 'nav.sidebar');
  await inPage(session, 'vespra.libraryStore.getState().select(args[0]);', id);
  await waitFor(() => session.execute(`return !!document.querySelector('.prompt-textarea')`), { what: 'the editor' });
}

describe('cloud sync', () => {
  const ctx = useApp({ name: 'sync', env });
  let second;
  let secondKeyring;

  after(async () => {
    await second?.quit();
    await secondKeyring?.stop();
  });

  it("a fresh profile's first pass pushes the examples and says so", async () => {
    const { session } = ctx.app;
    await waitForLibraryLoad(session);
    assert.equal(await indicator(session), null); // nobody signed in
    await signInThroughSettings(session);
    await indicatorSays(session, 'Synced just now');
    const library = fake.library();
    assert.deepEqual(
      library.folders.map((f) => f.name),
      ['Getting started'],
    );
    assert.equal(library.prompts.length, 5);
    assert.ok(library.prompts.every((p) => p.folderId === library.folders[0].id));
    assert.deepEqual(fake.problems, []);
    assert.deepEqual(await indicator(session), { label: 'Synced just now', tone: 'sync-indicator-ok', title: 'Sync now', disabled: false });
    assert.match(
      await session.execute(`return document.querySelector('.account-section .sync-row')?.textContent`),
      /^Sync nowLast synced .+ · syncs automatically$/,
    );
    await ctx.app.screenshot('sync-account-row');
    await clickButton(session, '◈Library', 'nav.sidebar');
    await ctx.app.screenshot('sync-indicator');
  });

  it('an edit on one computer shows on the other after its pass', async () => {
    const { session } = ctx.app;
    secondKeyring = await startKeyringSession();
    second = await launchApp({ name: 'second', env: { ...env, ...secondKeyring.env } });
    await waitForPage(second.session);
    await waitForLibraryLoad(second.session);
    await signInThroughSettings(second.session);
    await indicatorSays(second.session, 'Synced just now');

    await openPrompt(session, EXAMPLE);
    const area = await session.find('.prompt-textarea');
    await area.click();
    await session.execute(`const a = document.querySelector('.prompt-textarea'); a.setSelectionRange(0, 0);`);
    await session.sendKeys('Edited on the first computer. ');
    await chord(session, 'Control', 's');
    const edited = await waitFor(async () => {
      const text = await contentOf(session, EXAMPLE);
      return text?.startsWith('Edited on the first computer. ') && text;
    }, { what: 'the saved edit' });
    // A click on the indicator syncs now.
    await (await session.find('.sidebar-foot .sync-indicator')).click();
    await waitFor(() => fake.library().prompts.find((p) => p.id === EXAMPLE)?.content === edited, {
      what: 'the edit on the service',
    });
    await indicatorSays(session, 'Synced just now');

    await (await second.session.find('.sidebar-foot .sync-indicator')).click();
    await waitFor(
      () =>
        inPage(second.session, 'return vespra.libraryStore.getState().prompts.find((p) => p.id === args[0])?.content;', EXAMPLE).then(
          (text) => text === edited,
        ),
      { what: 'the edit on the second computer' },
    );
  });

  it('a conflict shows the toast on the losing side, with its text in the versions', async () => {
    const { session } = ctx.app;
    // The second computer's edit comes first, while it does not sync (its window without the focus,
    // its library store not told); the first one's comes later and reaches the service first.
    await focusRoot();
    await sqlExecute(second.session, 'UPDATE prompts SET content=? WHERE id=?', ['Older edit here.', OTHER_EXAMPLE]);
    await inPage(session, 'await vespra.libraryStore.getState().save(args[0], { content: "Newer edit there." });', OTHER_EXAMPLE);
    await (await session.find('.sidebar-foot .sync-indicator')).click();
    await waitFor(() => fake.library().prompts.find((p) => p.id === OTHER_EXAMPLE)?.content === 'Newer edit there.', {
      what: 'the newer edit on the service',
    });

    await (await second.session.find('.sidebar-foot .sync-indicator')).click();
    await waitForToast(second.session, (m) => m === CONFLICT, 'the conflict toast');
    assert.equal((await toasts(second.session)).find((t) => t.message === CONFLICT).kind, 'info');
    assert.equal(await contentOf(second.session, OTHER_EXAMPLE), 'Newer edit there.');
    await openPrompt(second.session, OTHER_EXAMPLE);
    await clickButton(second.session, 'Versions', '.editor-tabs');
    await waitFor(
      () =>
        second.session.execute(
          `return [...document.querySelectorAll('.version-list .version-preview')].some((p) => p.textContent.includes('Older edit here.'))`,
        ),
      { what: 'the losing text in the versions' },
    );
    await second.screenshot('sync-conflict');
    // The kept text goes up in the same pass.
    const versions = fake.library().versions.filter((v) => v.promptId === OTHER_EXAMPLE).map((v) => v.content);
    assert.ok(versions.includes('Older edit here.'));
    assert.deepEqual(fake.problems, []);
  });

  it('Sign out leaves the cursor gone, everything pending and the deletions kept', async () => {
    const { session } = ctx.app;
    await indicatorSays(session, 'Synced just now');
    // A deletion the next pass would have sent.
    await sqlExecute(session, 'DELETE FROM prompts WHERE id=?', [EXAMPLE]);
    await clickButton(session, '⚙Settings', 'nav.sidebar');
    await clickButton(session, 'Sign out', '.account-section');
    await waitFor(() => confirmDialog(session), { what: 'the sign-out question' });
    await clickButton(session, 'Sign out', '.overlay');
    await waitFor(() => session.execute(`return !!document.querySelector('.account-section[data-status="signedOut"]')`), {
      what: 'the signed-out section',
    });
    await waitFor(async () => (await indicator(session)) === null, { what: 'the indicator to go' });
    const settings = async (key) => (await sqlSelect(session, 'SELECT value FROM settings WHERE key=?', [key]))[0]?.value;
    await waitFor(async () => (await settings('sync_account')) === '', { what: 'the reset' });
    assert.equal(await settings('sync_cursor'), undefined);
    assert.equal(await settings('sync_last_at'), '');
    const [counts] = await sqlSelect(
      session,
      `SELECT (SELECT COUNT(*) FROM prompts) + (SELECT COUNT(*) FROM folders) + (SELECT COUNT(*) FROM prompt_versions)
         + (SELECT COUNT(*) FROM sync_tombstones) AS total,
         (SELECT COUNT(*) FROM sync_tombstones WHERE id = ?) AS kept`,
      [EXAMPLE],
    );
    assert.equal(counts.kept, 1);
    assert.equal(await invoke(session, 'sync_pending'), counts.total);
  });
});
