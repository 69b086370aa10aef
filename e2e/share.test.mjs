// Sharing in the real window against the fake account and API services: the share dialog of the
// editor, the Shared links section of Settings and shared prompts opened from links of a later
// start of the program. The sign-in's browser agrees at once; the opener records the addresses it
// is given. The tests share one profile and run in order.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { useAccountServices } from './lib/account-services.mjs';
import { startDirect } from './lib/direct-start.mjs';
import { useApp } from './lib/fixture.mjs';
import { inPage, sqlExecute, sqlSelect, waitForLibraryLoad } from './lib/in-page.mjs';
import { chord, press } from './lib/keyboard.mjs';
import { openerLog } from './lib/opener-log.mjs';
import { clickButton, confirmDialog, toasts, waitForToast } from './lib/ui.mjs';
import { waitFor } from './lib/wait.mjs';

const SIGNED_OUT = "You're signed out. Sign in again in Settings → Account.";
const DAY = 86_400_000;

const log = openerLog();
const { opened } = log;
const env = { VESPRA_TEST_OPENER_LOG: log.path, VESPRA_TEST_BROWSER: 'follow' };
const services = useAccountServices(env);

// The share dialog as the user sees it, or null.
const shareDialog = (session) =>
  session.execute(`
    const d = document.querySelector('.overlay .share-dialog:not(.shared-prompt-dialog)');
    if (!d) return null;
    const select = d.querySelector('select');
    return {
      status: d.querySelector('.share-status')?.textContent ?? null,
      error: d.querySelector('.share-error')?.textContent ?? null,
      url: d.querySelector('input.share-url')?.value ?? null,
      meta: d.querySelector('.share-meta')?.textContent ?? null,
      label: d.querySelector('.share-expiry label')?.textContent ?? null,
      expiry: select ? select.selectedOptions[0].textContent : null,
      buttons: [...d.querySelectorAll('button')].map((b) => b.textContent),
    };`);
const shareDialogShows = (session, test, what) =>
  waitFor(async () => {
    const shown = await shareDialog(session);
    return shown && test(shown) && shown;
  }, { what });

// The shared-prompt dialog, or null.
const sharedDialog = (session) =>
  session.execute(`
    const d = document.querySelector('.overlay .shared-prompt-dialog');
    if (!d) return null;
    return {
      heading: d.querySelector('h3').textContent,
      status: d.querySelector('.share-status')?.textContent ?? null,
      error: d.querySelector('.share-error')?.textContent ?? null,
      line: d.querySelector('.shared-prompt-line')?.textContent ?? null,
      description: d.querySelector('.shared-prompt-description')?.textContent ?? null,
      content: d.querySelector('pre')?.textContent ?? null,
      markup: d.querySelectorAll('a, b, img, script, strong').length,
      buttons: [...d.querySelectorAll('button')].map((b) => b.textContent),
    };`);

// The rows of Settings' Shared links, or null without the section.
const sharedLinks = (session) =>
  session.execute(`
    const heading = [...document.querySelectorAll('.settings-section h2')].find((h) => h.textContent === 'Shared links');
    if (!heading) return null;
    const section = heading.closest('section');
    return {
      text: section.querySelector('.shared-links')?.textContent ?? '',
      rows: [...section.querySelectorAll('.shared-link')].map((r) => ({
        title: r.querySelector('.shared-link-title').textContent,
        line: r.querySelector('.shared-link-meta').textContent,
        buttons: [...r.querySelectorAll('button')].map((b) => b.textContent),
      })),
    };`);

// The medium date of the user's locale, as the page writes it.
const day = (session, iso) =>
  session.execute(`return new Intl.DateTimeFormat(undefined, { dateStyle: 'medium' }).format(new Date(arguments[0]))`, iso);

const sentBodies = () => services.fake.routeRequests('shareCreate').map((r) => JSON.parse(r.body));

async function dismissToasts(session) {
  await session.execute(`for (const b of document.querySelectorAll('.toast-stack .toast-close')) b.click();`);
  await waitFor(async () => (await toasts(session)).length === 0, { what: 'the toasts to close' });
}

async function goTo(session, label) {
  await clickButton(session, label, 'nav.sidebar');
  await waitFor(() => session.execute(`return !!document.querySelector('[data-view="${label.slice(1).toLowerCase()}"]')`), {
    what: `the ${label} page`,
  });
}

// Makes a prompt through the store (which selects it) and waits for the editor to show it.
async function newPrompt(session, fields) {
  const id = await inPage(session, 'return (await vespra.libraryStore.getState().create(args[0])).id;', fields);
  await waitFor(() => session.execute(`return document.querySelector('.prompt-textarea')?.value === arguments[0]`, fields.content), {
    what: 'the editor to show the prompt',
  });
  return id;
}

async function typeAtEnd(session, text) {
  const area = await session.find('.prompt-textarea');
  await area.click();
  await session.execute(`const a = document.querySelector('.prompt-textarea'); a.setSelectionRange(a.value.length, a.value.length);`);
  await session.sendKeys(text);
}

// What the system clipboard holds: pasted with Ctrl+V into a text area of the test's own.
async function pasted(session) {
  await session.execute(`
    const box = document.createElement('textarea');
    box.id = 'paste-target';
    box.style.cssText = 'position: fixed; top: 0; left: 0; z-index: 5000';
    document.body.appendChild(box);
    box.focus();`);
  try {
    await chord(session, 'Control', 'v');
    return await session.execute(`return document.getElementById('paste-target').value`);
  } finally {
    await session.execute(`document.getElementById('paste-target').remove()`);
  }
}

async function chooseExpiry(session, label) {
  await session.execute(
    `const select = document.querySelector('.share-dialog select');
    const option = [...select.options].find((o) => o.textContent === arguments[0]);
    select.value = option.value;
    select.dispatchEvent(new Event('change', { bubbles: true }));`,
    label,
  );
}

const openShare = (session) => clickButton(session, 'Share', '.editor-header-actions');

describe('sharing', () => {
  const ctx = useApp({ name: 'share', env });
  let promptId;

  it('signed out: no Shared links section, and the dialog gives the signed-out sentence with Try again', async () => {
    const { session } = ctx.app;
    await waitForLibraryLoad(session);
    await goTo(session, '⚙Settings');
    await waitFor(() => session.execute(`return document.querySelector('.account-section')?.dataset.status === 'signedOut'`), {
      what: 'the signed-out account',
    });
    assert.equal(await sharedLinks(session), null);

    await goTo(session, '◈Library');
    promptId = await newPrompt(session, { title: 'Release notes', content: 'Write release notes for {{version}}' });
    await openShare(session);
    const failed = await shareDialogShows(session, (d) => d.error !== null, 'the failed load');
    assert.deepEqual(failed, {
      status: null,
      error: SIGNED_OUT,
      url: null,
      meta: null,
      label: null,
      expiry: null,
      buttons: ['Close', 'Try again'],
    });
    await clickButton(session, 'Close', '.share-dialog');
    assert.equal(await shareDialog(session), null);

    // Signing in makes the section appear and load.
    await goTo(session, '⚙Settings');
    await clickButton(session, 'Sign in with Holvik', '.account-section');
    const section = await waitFor(async () => {
      const s = await sharedLinks(session);
      return s?.text.includes('No shared links yet.') && s;
    }, { what: 'the Shared links section' });
    assert.deepEqual(section.rows, []);
  });

  it('creates a link at "Never" and updates it "In 7 days", keeping one link', async () => {
    const { session } = ctx.app;
    await goTo(session, '◈Library');
    await dismissToasts(session);
    await openShare(session);
    const ready = await shareDialogShows(session, (d) => d.buttons.includes('Create link'), 'Create link');
    assert.deepEqual(ready, {
      status: null,
      error: null,
      url: null,
      meta: null,
      label: 'Link expires',
      expiry: 'Never',
      buttons: ['Close', 'Create link'],
    });
    await clickButton(session, 'Create link', '.share-dialog');
    await waitForToast(session, (m) => m === 'Link created and copied', 'the created toast');
    const [link] = services.fake.shares();
    const created = await shareDialogShows(session, (d) => d.url !== null, 'the link');
    assert.equal(created.url, link.url);
    assert.match(created.meta, /^Updated .+ · never expires · Open in browser$/);
    assert.deepEqual(created.buttons, ['Copy', 'Open in browser', 'Turn off link', 'Close', 'Update with current text']);
    assert.equal(created.label, 'Expiry after updating');
    assert.equal(sentBodies().at(-1).expiresInDays, null);
    assert.equal(await pasted(session), link.url);

    await dismissToasts(session);
    await chooseExpiry(session, 'In 7 days');
    await clickButton(session, 'Update with current text', '.share-dialog');
    await waitForToast(session, (m) => m === 'Link updated with the current text and copied', 'the updated toast');
    const updated = await shareDialogShows(session, (d) => !d.meta.includes('never expires'), 'the expiry');
    assert.match(updated.meta, /^Updated .+ · expires .+ · Open in browser$/);
    assert.equal(updated.url, link.url);
    assert.equal(sentBodies().at(-1).expiresInDays, 7);
    assert.deepEqual(services.fake.shares().map((s) => [s.slug, s.promptId, s.revoked]), [[link.slug, promptId, false]]);
    await ctx.app.screenshot('share-dialog');

    const before = opened().length;
    await clickButton(session, 'Open in browser', '.share-dialog');
    await waitFor(() => opened().length > before, { what: 'the opener' });
    assert.deepEqual(opened().slice(before), [link.url]);

    // Escape closes; the next opening starts at "Never" again.
    await press(session, 'Escape');
    await waitFor(async () => (await shareDialog(session)) === null, { what: 'the dialog to close' });
    await openShare(session);
    assert.equal((await shareDialogShows(session, (d) => d.url !== null, 'the dialog')).expiry, 'Never');
    await press(session, 'Escape');
  });

  it('saves unsaved edits before sharing, and a failed save stops the share', async () => {
    const { session } = ctx.app;
    await dismissToasts(session);
    await typeAtEnd(session, ' (draft)');
    await openShare(session);
    await shareDialogShows(session, (d) => d.buttons.includes('Update with current text'), 'the dialog');
    await clickButton(session, 'Update with current text', '.share-dialog');
    await waitForToast(session, (m) => m === 'Link updated with the current text and copied', 'the updated toast');
    const saved = 'Write release notes for {{version}} (draft)';
    assert.equal(sentBodies().at(-1).content, saved);
    assert.deepEqual(await sqlSelect(session, 'SELECT content FROM prompts WHERE id=?', [promptId]), [{ content: saved }]);
    await press(session, 'Escape');

    // The library refuses the next save of this prompt.
    await sqlExecute(
      session,
      `CREATE TRIGGER e2e_refuse_save BEFORE UPDATE OF content ON prompts WHEN NEW.id = '${promptId}'
       BEGIN SELECT RAISE(ABORT, 'refused by the test'); END`,
    );
    try {
      await dismissToasts(session);
      const sends = sentBodies().length;
      await typeAtEnd(session, ' v2');
      await openShare(session);
      await shareDialogShows(session, (d) => d.buttons.includes('Update with current text'), 'the dialog');
      await clickButton(session, 'Update with current text', '.share-dialog');
      const failed = await waitForToast(session, (m) => m.startsWith('Could not save: '), 'the save failure');
      assert.match(failed.message, /refused by the test/);
      await shareDialogShows(session, (d) => d.buttons.includes('Update with current text'), 'the dialog to work again');
      assert.equal(sentBodies().length, sends);
      assert.deepEqual((await toasts(session)).map((t) => t.kind), ['error']);
      await press(session, 'Escape');
    } finally {
      await sqlExecute(session, 'DROP TRIGGER e2e_refuse_save');
    }
  });

  it('a prompt deleted while its share waits for the save fails with "This prompt was deleted."', async () => {
    const { session } = ctx.app;
    await dismissToasts(session);
    // The save before the share is followed at once by a delete, as from another part of the page.
    await inPage(
      session,
      `const store = vespra.libraryStore;
      const save = store.getState().save;
      store.setState({ save: async (id, changes) => {
        await save(id, changes);
        store.setState({ save });
        await store.getState().remove(id);
      } });`,
    );
    const sends = sentBodies().length;
    await openShare(session);
    await shareDialogShows(session, (d) => d.buttons.includes('Update with current text'), 'the dialog');
    await clickButton(session, 'Update with current text', '.share-dialog');
    await waitForToast(session, (m) => m === 'This prompt was deleted.', 'the deleted toast');
    assert.equal(sentBodies().length, sends);
    assert.deepEqual(await sqlSelect(session, 'SELECT id FROM prompts WHERE id=?', [promptId]), []);
  });

  it('turns a link off after asking; Escape on the question answers no and closes the dialog', async () => {
    const { session } = ctx.app;
    await dismissToasts(session);
    promptId = await newPrompt(session, { title: 'Haiku maker', content: 'A haiku about {{season}}' });
    await openShare(session);
    await shareDialogShows(session, (d) => d.buttons.includes('Create link'), 'Create link');
    await clickButton(session, 'Create link', '.share-dialog');
    await shareDialogShows(session, (d) => d.buttons.includes('Turn off link'), 'the link');

    await clickButton(session, 'Turn off link', '.share-dialog');
    const question = await waitFor(() => confirmDialog(session), { what: 'the question' });
    assert.deepEqual(
      { title: question.title, message: question.message, buttons: question.buttons },
      {
        title: 'Turn off this link?',
        message: 'Anyone who opens it will see that it is no longer available. You can make a new link later.',
        buttons: ['Cancel', 'Turn off'],
      },
    );
    await press(session, 'Escape');
    await waitFor(async () => (await confirmDialog(session)) === null && (await shareDialog(session)) === null, {
      what: 'the question and the dialog to close',
    });
    assert.equal(services.fake.routeRequests('shareRevoke').length, 0);

    await dismissToasts(session);
    await openShare(session);
    await shareDialogShows(session, (d) => d.buttons.includes('Turn off link'), 'the link');
    await clickButton(session, 'Turn off link', '.share-dialog');
    await waitFor(() => confirmDialog(session), { what: 'the question' });
    await clickButton(session, 'Turn off', '[role="alertdialog"]');
    await waitForToast(session, (m) => m === 'Link turned off', 'the turned-off toast');
    await shareDialogShows(session, (d) => d.buttons.includes('Create link') && d.url === null, 'Create link again');
    assert.equal(services.fake.shares().find((s) => s.promptId === promptId).revoked, true);
    await clickButton(session, 'Close', '.share-dialog');
  });

  it('lists expired, expiring and never-expiring links in Settings; Remove turns one off', async () => {
    const { session } = ctx.app;
    await dismissToasts(session);
    const now = Date.now();
    const iso = (ms) => new Date(now + ms).toISOString();
    const forever = services.fake.addShare({ title: 'Meeting notes', promptId: 'p-a', updatedAt: iso(-DAY) });
    const soon = services.fake.addShare({ title: 'Weekly digest', promptId: 'p-b', expiresAt: iso(7 * DAY), updatedAt: iso(-2 * DAY) });
    const old = services.fake.addShare({ title: 'Old brief', promptId: 'p-c', expiresAt: iso(-DAY), updatedAt: iso(-3 * DAY) });
    const plain = services.fake.addShare({ title: 'Plain http', promptId: 'p-d', url: 'http://vespra.holvik.com/p/Plain12345', updatedAt: iso(-4 * DAY) });
    await goTo(session, '⚙Settings');
    const section = await waitFor(async () => {
      const s = await sharedLinks(session);
      return s?.rows.some((r) => r.title === 'Old brief') && s;
    }, { what: 'the links' });
    const live = ['Copy', 'Open', 'Turn off'];
    // Newest update first; the first is the link of the prompt deleted above, which stays on.
    const release = services.fake.shares().find((s) => s.title === 'Release notes');
    assert.deepEqual(section.rows, [
      { title: 'Release notes', line: `Never expires · updated ${await day(session, release.updatedAt)}`, buttons: live },
      { title: 'Meeting notes', line: `Never expires · updated ${await day(session, forever.updatedAt)}`, buttons: live },
      {
        title: 'Weekly digest',
        line: `Expires ${await day(session, soon.expiresAt)} · updated ${await day(session, soon.updatedAt)}`,
        buttons: live,
      },
      {
        title: 'Old brief',
        line: `Expired ${await day(session, old.expiresAt)} · updated ${await day(session, old.updatedAt)}`,
        buttons: ['Remove'],
      },
      { title: 'Plain http', line: `Never expires · updated ${await day(session, plain.updatedAt)}`, buttons: live },
    ]);
    await session.execute(`document.querySelector('.shared-links').scrollIntoView({ block: 'start' })`);
    await ctx.app.screenshot('share-settings');

    const clickIn = (title, label) =>
      session.execute(
        `const [title, label] = arguments;
        const r = [...document.querySelectorAll('.shared-link')].find((x) => x.querySelector('.shared-link-title').textContent === title);
        [...r.querySelectorAll('button')].find((b) => b.textContent === label).click();`,
        title,
        label,
      );

    await clickIn('Old brief', 'Remove');
    const question = await waitFor(() => confirmDialog(session), { what: 'the question' });
    assert.deepEqual([question.title, question.message], [
      'Turn off the link to "Old brief"?',
      'Anyone who opens it will see that it is no longer available.',
    ]);
    await clickButton(session, 'Turn off', '[role="alertdialog"]');
    await waitForToast(session, (m) => m === 'Link turned off', 'the turned-off toast');
    await waitFor(async () => !(await sharedLinks(session)).rows.some((r) => r.title === 'Old brief'), { what: 'the row to go' });
    assert.equal(services.fake.shares().find((s) => s.slug === old.slug).revoked, true);

    const before = opened().length;
    await clickIn('Weekly digest', 'Open');
    await waitFor(() => opened().length > before, { what: 'the opener' });
    await clickIn('Plain http', 'Open');
    await waitForToast(session, (m) => m === 'Only https links can be opened.', 'the refusal');
    assert.deepEqual(opened().slice(before), [soon.url]);
  });

  it('shows a vespra://p/ link of a later start, forks a vespra://fork/ link once, and says when a link is gone', async () => {
    const { session } = ctx.app;
    await dismissToasts(session);
    services.fake.addShare({
      slug: 'Shared1234',
      title: 'Cover letter',
      description: 'See [my site](https://evil.example) <b>now</b>',
      content: 'Dear {{name}},\n\n<script>alert(1)</script> **hello** https://evil.example',
      tags: ['jobs', 'writing'],
    });
    const later = startDirect(['vespra://p/Shared1234'], { name: 'open-link' });
    assert.equal((await later.exited).code, 0);
    const shown = await waitFor(async () => {
      const d = await sharedDialog(session);
      return d?.content !== null && d;
    }, { what: 'the shared prompt' });
    assert.deepEqual(shown, {
      heading: 'Cover letter',
      status: null,
      error: null,
      line: 'Shared with Vespra · variables: {{name}} · #jobs #writing',
      description: 'See [my site](https://evil.example) <b>now</b>',
      content: 'Dear {{name}},\n\n<script>alert(1)</script> **hello** https://evil.example',
      markup: 0,
      buttons: ['Close', 'Fork into my library'],
    });
    await ctx.app.screenshot('shared-prompt');
    await clickButton(session, 'Close', '.shared-prompt-dialog');
    assert.equal(await sharedDialog(session), null);

    // A fork link while another page is shown: the library shows the new prompt, once.
    await goTo(session, '⌛History');
    services.fake.addShare({ slug: 'ForkMe1234', title: 'Standup notes', content: 'Notes for {{day}}' });
    const fork = startDirect(['vespra://fork/ForkMe1234'], { name: 'fork-link' });
    assert.equal((await fork.exited).code, 0);
    await waitForToast(session, (m) => m === 'Forked "Standup notes" into your library', 'the forked toast');
    await waitFor(() => session.execute(`return document.querySelector('.editor-title-input')?.value === 'Standup notes'`), {
      what: 'the library with the fork selected',
    });
    assert.equal(await session.execute('return location.pathname'), '/library');
    assert.equal(await sharedDialog(session), null);
    assert.deepEqual(await sqlSelect(session, 'SELECT content FROM prompts WHERE title=?', ['Standup notes']), [
      { content: 'Notes for {{day}}' },
    ]);
    assert.equal(services.fake.routeRequests('shareFetch').filter((r) => r.target.endsWith('/ForkMe1234')).length, 1);

    services.fake.addShare({ slug: 'Revoked123', revoked: true });
    const gone = startDirect(['vespra://p/Revoked123'], { name: 'gone-link' });
    assert.equal((await gone.exited).code, 0);
    const failed = await waitFor(async () => {
      const d = await sharedDialog(session);
      return d?.error && d;
    }, { what: 'the sentence' });
    assert.deepEqual([failed.heading, failed.error, failed.buttons], [
      'Shared prompt',
      'This link has expired or was turned off by its owner.',
      ['Close'],
    ]);
    await press(session, 'Escape');
    await waitFor(async () => (await sharedDialog(session)) === null, { what: 'the dialog to close' });
  });
});
