import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { useApp } from './lib/fixture.mjs';
import { inPage, sqlSelect, waitForLibraryLoad } from './lib/in-page.mjs';
import { invoke } from './lib/page.mjs';
import { clickButton, confirmDialog } from './lib/ui.mjs';
import { sleep, waitFor } from './lib/wait.mjs';
import { findWindow } from './lib/window.mjs';

const STAMP = '2026-01-01T00:00:00.000Z';
const FOLDER_ID = '9a7c3e10-5b2d-4f6e-8a31-000000000001';
const EXAMPLES = [
  ['9a7c3e10-5b2d-4f6e-8a31-000000000101', 'Summarize an article'],
  ['9a7c3e10-5b2d-4f6e-8a31-000000000102', 'Review a code change'],
  ['9a7c3e10-5b2d-4f6e-8a31-000000000103', 'Rewrite in a different tone'],
  ['9a7c3e10-5b2d-4f6e-8a31-000000000104', 'Extract fields as JSON'],
  ['9a7c3e10-5b2d-4f6e-8a31-000000000105', 'Name ideas'],
];

const pathname = (session) => session.execute('return location.pathname');
const shownView = (session) =>
  session.execute(`return document.querySelector('.app-main [data-view]')?.dataset.view ?? null`);
const errorPanel = (session) =>
  session.execute(`
    const panel = document.querySelector('.app-main .error-panel');
    return panel && {
      heading: panel.querySelector('h1')?.textContent,
      lead: panel.querySelector('p')?.textContent,
      message: panel.querySelector('pre')?.textContent,
      buttons: [...panel.querySelectorAll('button')].map((b) => b.textContent),
    };`);

describe('the first start on an empty profile', () => {
  const ctx = useApp({ name: 'first-start' });

  it('shows the sidebar: the brand, five pages with their shortcuts and the Search button', async () => {
    // "/" becomes "/library" by a redirect React applies after its first render; wait for it.
    const sidebar = await waitFor(async () => {
      const read = await ctx.app.session.execute(`
        const nav = document.querySelector('nav.sidebar');
        return {
          brand: nav.querySelector('.sidebar-brand').textContent,
          items: [...nav.querySelectorAll('.sidebar-nav button')].map((b) => ({
            text: b.textContent, title: b.title, current: b.getAttribute('aria-current'),
          })),
          search: [...nav.querySelectorAll('.sidebar-search')].map((b) => ({
            text: b.textContent, title: b.title, key: b.querySelector('kbd')?.textContent,
          })),
        };`);
      return read.items.some((item) => item.current) && read;
    }, { what: 'a current page in the sidebar' });
    assert.equal(sidebar.brand, '◈Vespra');
    assert.deepEqual(sidebar.items, [
      { text: '◈Library', title: 'Library (Ctrl+1)', current: 'page' },
      { text: '▶Runner', title: 'Runner (Ctrl+2)', current: null },
      { text: '▦Evaluate', title: 'Evaluate (Ctrl+3)', current: null },
      { text: '⌛History', title: 'History (Ctrl+4)', current: null },
      { text: '⚙Settings', title: 'Settings (Ctrl+5)', current: null },
    ]);
    assert.deepEqual(sidebar.search, [{ text: 'SearchCtrl+K', title: 'Command palette', key: 'Ctrl+K' }]);
    assert.equal(await pathname(ctx.app.session), '/library');
  });

  it('seeds the examples with their fixed ids and change time and selects "Summarize an article"', async () => {
    const { session } = ctx.app;
    await waitForLibraryLoad(session);
    const selected = await inPage(
      session,
      `const s = vespra.libraryStore.getState();
      return { id: s.selectedId, title: s.prompts.find((p) => p.id === s.selectedId)?.title };`,
    );
    assert.deepEqual(selected, { id: EXAMPLES[0][0], title: 'Summarize an article' });

    const prompts = await sqlSelect(
      session,
      'SELECT id, title, folder_id, created_at, updated_at, modified_at, rev, synced_rev FROM prompts ORDER BY id',
    );
    assert.deepEqual(
      prompts,
      EXAMPLES.map(([id, title]) => ({
        id,
        title,
        folder_id: FOLDER_ID,
        created_at: STAMP,
        updated_at: STAMP,
        modified_at: STAMP,
        // Inserted as a local change, so the next sync pass pushes them.
        rev: 2,
        synced_rev: 0,
      })),
    );
    assert.deepEqual(await sqlSelect(session, 'SELECT id, name, parent_id, modified_at, rev FROM folders'), [
      { id: FOLDER_ID, name: 'Getting started', parent_id: null, modified_at: STAMP, rev: 2 },
    ]);
    assert.deepEqual(await sqlSelect(session, "SELECT value FROM settings WHERE key = 'onboarding'"), [
      { value: 'done' },
    ]);
  });
});

describe('a view that throws while rendering', () => {
  const ctx = useApp({ name: 'render-failure' });

  // No page hook: the History view's element is made to fail while React writes it to the DOM,
  // which React reports during rendering just like a throwing component.
  const breakHistory = (session) =>
    session.execute(`
      window.__renderErrors = [];
      const log = console.error;
      console.error = (...args) => { if (args[0] === 'Vespra render error') window.__renderErrors.push(args.map(String)); log(...args); };
      const set = Element.prototype.setAttribute;
      window.__restoreSetAttribute = () => { Element.prototype.setAttribute = set; console.error = log; };
      Element.prototype.setAttribute = function (name, value) {
        if (name === 'data-view' && value === 'history') throw new Error('History failed to draw');
        return set.call(this, name, value);
      };`);

  it('shows "Something went wrong" in its place and recovers when the user goes elsewhere', async () => {
    const { session } = ctx.app;
    await breakHistory(session);
    try {
      await clickButton(session, '⌛History', 'nav.sidebar');
      const panel = await waitFor(() => errorPanel(session), { what: 'the error panel' });
      assert.deepEqual(panel, {
        heading: 'Something went wrong',
        lead: 'Saved prompts and run history are safe. Try again, or reload the window.',
        message: 'History failed to draw',
        buttons: ['Try again', 'Reload'],
      });
      const logged = await session.execute('return window.__renderErrors');
      assert.ok(logged.length >= 1, 'the render error is written to the console');
      assert.match(logged[0][1], /History failed to draw/);
      assert.ok(logged[0][2].length > 0, 'with the component stack');
      assert.equal(await pathname(session), '/history');

      // The sidebar still works, and the next page renders normally.
      await clickButton(session, '▶Runner', 'nav.sidebar');
      await waitFor(async () => (await shownView(session)) === 'runner', { what: 'the Runner view' });
      assert.equal(await errorPanel(session), null);

      // Coming back renders the failing view again.
      await clickButton(session, '⌛History', 'nav.sidebar');
      await waitFor(() => errorPanel(session), { what: 'the error panel again' });
    } finally {
      await session.execute('window.__restoreSetAttribute()');
    }
    // Once the fault is gone, "Try again" draws the view in place.
    await clickButton(session, 'Try again', '.error-panel');
    await waitFor(async () => (await shownView(session)) === 'history', { what: 'the History view' });
    assert.equal(await errorPanel(session), null);
  });

  it('"Reload" starts the page again while the application keeps running', async () => {
    const { session } = ctx.app;
    const pid = ctx.app.pid;
    await clickButton(session, '◈Library', 'nav.sidebar');
    await breakHistory(session);
    await clickButton(session, '⌛History', 'nav.sidebar');
    await waitFor(() => errorPanel(session), { what: 'the error panel' });
    await session.execute('window.__marker = true');
    await clickButton(session, 'Reload', '.error-panel');
    // A new page: no marker, the patched DOM method is gone, and the view draws.
    await waitFor(() => session.execute('return window.__marker === undefined && !!window.__vespra'), {
      what: 'the page to load again',
    });
    await waitFor(async () => (await shownView(session)) === 'history', { what: 'the History view' });
    await waitForLibraryLoad(session);
    // The examples were seeded by the first page load, not this one: nothing is selected.
    assert.equal(await session.execute('return window.__vespra.libraryStore.getState().selectedId'), null);
    assert.equal(ctx.app.pid, pid);
    assert.equal(ctx.app.exitCode(), null);
  });
});

// The prompt editor registers the dirty check once it exists; until then the tests register one
// through the page's devtools handle.
// Stands in for the editor's check. The editor registers its own when the library page mounts
// (again after the redirect from "/"), so this waits for that page first.
async function registerDirty(session, title) {
  await waitFor(() => session.execute(`return location.pathname === '/library' && !!document.querySelector('.editor')`), {
    what: 'the library page with its editor',
  });
  await session.execute('const t = arguments[0]; window.__vespra.registerDirtyCheck(() => t)', title);
}

describe('closing the window with nothing unsaved', () => {
  const ctx = useApp({ name: 'close-clean' });

  it('closes at once, without asking, and the application exits 0', async () => {
    // An editor is open but all is saved: its check answers null.
    await registerDirty(ctx.app.session, null);
    await ctx.app.requestClose();
    assert.equal(await ctx.app.waitExit(), 0);
  });
});

describe('closing the window with an unsaved edit', () => {
  const ctx = useApp({ name: 'close-dirty' });

  it('asks "Discard unsaved changes?"; Cancel keeps the window, Discard closes it and exits 0', async () => {
    const { app } = ctx;
    const { session } = app;
    await registerDirty(session, 'Summarize an article');

    await app.requestClose();
    const dialog = await waitFor(() => confirmDialog(session), { what: 'the discard question' });
    const question = {
      title: 'Discard unsaved changes?',
      message: `"Summarize an article" has changes that aren't saved.`,
      buttons: ['Cancel', 'Discard'],
      focused: 'Discard',
    };
    assert.deepEqual(dialog, question);
    // The user may take a while to answer: the window waits for them, however long.
    await sleep(5000);
    assert.equal(app.exitCode(), null);
    assert.deepEqual(await confirmDialog(session), question);

    await clickButton(session, 'Cancel', '.overlay');
    await waitFor(async () => (await confirmDialog(session)) === null, { what: 'the question to close' });
    // Long enough for a close that had been let through to end the process.
    await sleep(1500);
    assert.equal(app.exitCode(), null);
    await findWindow(app.pid);
    assert.deepEqual(await invoke(session, 'extract_prompt_variables', { template: '{{still}}' }), ['still']);

    await app.requestClose();
    await waitFor(() => confirmDialog(session), { what: 'the discard question again' });
    // The window goes away while WebDriver still answers the click.
    await clickButton(session, 'Discard', '.overlay').catch(() => {});
    assert.equal(await app.waitExit(), 0);
  });
});
