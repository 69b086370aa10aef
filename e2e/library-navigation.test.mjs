import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { useApp } from './lib/fixture.mjs';
import { inPage, sqlSelect, waitForLibraryLoad } from './lib/in-page.mjs';
import { chord, press } from './lib/keyboard.mjs';
import { waitFor } from './lib/wait.mjs';

// Finding, opening and moving through prompts from the keyboard in the real window, on a fresh
// profile with the seeded examples. The tests share the window and run in order.

const EXAMPLE = (n) => `9a7c3e10-5b2d-4f6e-8a31-00000000010${n}`;

const state = (session) =>
  session.execute(`
    const s = window.__vespra.libraryStore.getState();
    const active = document.activeElement;
    return {
      path: location.pathname + location.search,
      selectedId: s.selectedId,
      palette: !!document.querySelector('.overlay [role="dialog"][aria-label="Command palette"]'),
      sheet: !!document.querySelector('.overlay [role="dialog"] .cheat-header'),
      focus: active && active !== document.body ? (active.id || active.className || active.tagName) : null,
    };`);

// Resolves to the state once it passes `test`.
const until = (session, test, what) =>
  waitFor(
    async () => {
      const s = await state(session);
      return test(s) && s;
    },
    { what },
  );

// The palette's rows as shown, and which one is selected.
const paletteRows = (session) =>
  session.execute(`return [...document.querySelectorAll('.palette-item')].map((li) => ({
    text: li.querySelector('.palette-label')?.textContent ?? '',
    selected: li.getAttribute('aria-selected') === 'true',
  }));`);

const shownIds = (session) =>
  session.execute(`return [...document.querySelectorAll('.prompt-list-item')].map((li) => li.dataset.id);`);

async function openPalette(session) {
  await chord(session, 'Control', 'k');
  await until(session, (s) => s.palette && s.focus === 'palette-input', 'the palette with the focus in its box');
}

describe('library navigation from the keyboard', () => {
  const ctx = useApp({ name: 'library-navigation' });

  it('shows the library page with the examples, then the palette and its items', async () => {
    const { session } = ctx.app;
    await waitForLibraryLoad(session);
    await waitFor(async () => (await shownIds(session)).length === 5, { what: 'the five examples in the list' });
    // The first start selects the first example; the right column edits it.
    await waitFor(
      async () =>
        (await session.execute(`return document.querySelector('.library-right .editor-title-input')?.value`)) ===
        'Summarize an article',
      { what: 'the editor on the first example' },
    );
    await ctx.app.screenshot('library-navigation-library');

    // The sidebar's Search button opens the palette too.
    await (await session.find('.sidebar-search')).click();
    await until(session, (s) => s.palette, 'the palette');
    const rows = await paletteRows(session);
    assert.equal(rows.length, 12 + 5);
    assert.deepEqual(rows[0], { text: 'New prompt', selected: true });
    await ctx.app.screenshot('library-navigation-palette');
    await press(session, 'Escape');
    await until(session, (s) => !s.palette && s.focus === 'sidebar-search', 'the focus back on Search');
  });

  it('Ctrl+K, "Extrect", Enter opens "Extract fields as JSON"', async () => {
    const { session } = ctx.app;
    await openPalette(session);
    await session.sendKeys('Extrect');
    await waitFor(async () => (await paletteRows(session))[0]?.text === 'Extract fields as JSON', {
      what: 'the typo to find the prompt',
    });
    await press(session, 'Enter');
    const s = await until(session, (s) => !s.palette && s.selectedId === EXAMPLE(4), 'the prompt to be selected');
    assert.equal(s.path, '/library');
  });

  it('PageDown or ArrowDown, then Enter, chooses the row they select', async () => {
    const { session } = ctx.app;
    await openPalette(session);
    await press(session, 'PageDown');
    assert.equal((await paletteRows(session)).findIndex((r) => r.selected), 8);
    await press(session, 'Enter');
    await until(session, (s) => s.path === '/history' && !s.palette, 'the run history');

    await openPalette(session);
    await session.sendKeys('writing');
    await waitFor(async () => (await paletteRows(session)).length === 2, { what: 'the two writing examples' });
    await press(session, 'ArrowDown');
    const rows = await paletteRows(session);
    assert.equal(rows[1].selected, true);
    await press(session, 'Enter');
    const chosen = await inPage(
      session,
      'return vespra.libraryStore.getState().prompts.find((p) => p.title === args[0]).id',
      rows[1].text,
    );
    await until(session, (s) => s.path === '/library' && s.selectedId === chosen, 'the second row opened');
  });

  it('Shift+Enter goes to the Runner with the prompt', async () => {
    const { session } = ctx.app;
    // The Runner takes the prompt from the address and may tidy it away; the page's own pushes
    // are recorded instead.
    await session.execute(`
      window.__pushed = [];
      const push = history.pushState;
      history.pushState = function (state, title, url) {
        window.__pushed.push(String(url));
        return push.apply(this, arguments);
      };
      window.__restorePush = () => { history.pushState = push; };`);
    try {
      await openPalette(session);
      await session.sendKeys('Name ideas');
      await waitFor(async () => (await paletteRows(session))[0]?.text === 'Name ideas', { what: 'Name ideas' });
      await chord(session, 'Shift', 'Enter');
      await until(session, (s) => s.path.startsWith('/runner'), 'the Runner');
      assert.deepEqual(await session.execute('return window.__pushed'), [`/runner?prompt=${EXAMPLE(5)}`]);
    } finally {
      await session.execute('window.__restorePush()');
    }
    await chord(session, 'Control', '1');
    await until(session, (s) => s.path === '/library', 'the library again');
  });

  it('j, k and the arrows move the selection in the order shown; "/" focuses the search box', async () => {
    const { session } = ctx.app;
    await session.execute('document.activeElement?.blur()');
    const order = await shownIds(session);
    const at = async () => order.indexOf((await state(session)).selectedId);
    const start = await at();
    assert.ok(start >= 0, 'a prompt is selected');
    const moves = [
      ['j', 1],
      ['ArrowDown', 1],
      ['k', -1],
      ['ArrowUp', -1],
      ['ArrowUp', -1],
    ];
    let expected = start;
    for (const [key, by] of moves) {
      expected = Math.max(0, Math.min(order.length - 1, expected + by));
      await press(session, key);
      await until(session, (s) => s.selectedId === order[expected], `${key} to select row ${expected}`);
    }
    // The active row is the one drawn as active.
    assert.equal(
      await session.execute(`return document.querySelector('.prompt-list-item.active')?.dataset.id`),
      order[expected],
    );

    await press(session, '/');
    await until(session, (s) => s.focus === 'prompt-search', 'the search box to have the focus');
    await press(session, 'Escape');
    await until(session, (s) => s.focus !== 'prompt-search', 'Escape to leave the empty box');
  });

  it('Ctrl+Shift+N from another page opens a focused name box in the library; Enter adds the folder', async () => {
    const { session } = ctx.app;
    await chord(session, 'Control', '4');
    await until(session, (s) => s.path === '/history', 'the run history');
    await chord(session, 'Control', 'Shift', 'n');
    await until(session, (s) => s.focus === 'folder-name-input', 'the focused name box');
    await session.sendKeys('Reports');
    await press(session, 'Enter');
    await waitFor(
      () => session.execute(`return [...document.querySelectorAll('.folder-row .folder-name')].some((n) => n.textContent === 'Reports')`),
      { what: 'the Reports row' },
    );
    assert.deepEqual(await sqlSelect(session, "SELECT parent_id FROM folders WHERE name = 'Reports'"), [{ parent_id: null }]);
  });

  it('"?" opens the cheat sheet and Escape closes it', async () => {
    const { session } = ctx.app;
    await session.execute('document.activeElement?.blur()');
    await press(session, '?');
    await until(session, (s) => s.sheet && s.focus === 'cheat-close', 'the cheat sheet with the focus on Close');
    await ctx.app.screenshot('library-navigation-cheat-sheet');
    await press(session, 'Escape');
    await until(session, (s) => !s.sheet, 'the cheat sheet to close');
  });
});
