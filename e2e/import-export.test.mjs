import { after, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { launchApp, waitForPage } from './lib/app.mjs';
import { useApp } from './lib/fixture.mjs';
import { inPage, sqlSelect, waitForLibraryLoad } from './lib/in-page.mjs';
import { invoke } from './lib/page.mjs';
import { button, clickButton, toasts, waitForToast } from './lib/ui.mjs';
import { sleep, waitFor } from './lib/wait.mjs';

const run = promisify(execFile);
const files = mkdtempSync(join(tmpdir(), 'vespra-exchange-'));
after(() => rmSync(files, { recursive: true, force: true }));

const EXAMPLE_IDS = [1, 2, 3, 4, 5].map((n) => `9a7c3e10-5b2d-4f6e-8a31-00000000010${n}`);
const EXAMPLE_FOLDER = '9a7c3e10-5b2d-4f6e-8a31-000000000001';

// The file dialog's test-only stand-in: answers for the next dialogs; what they were asked.
const fileDialog = (session, args) => invoke(session, 'test_file_dialog', args);

// The page's own navigation (no reload), so the library store keeps what it holds.
async function openImportPage(session) {
  await session.execute("history.pushState(null, '', '/import'); dispatchEvent(new PopStateEvent('popstate'));");
  await waitFor(() => session.execute('return !!document.querySelector(".import-page")'), { what: 'the import page' });
}

// Each group starts on a profile of its own: one group's library is no other's.
const profile = (name) => ({ XDG_DATA_HOME: join(files, `${name}-profile`) });

const previewSummary = (session) =>
  session.execute('return document.querySelector(".import-summary")?.textContent ?? null');
const previewLines = (session) =>
  session.execute(`return [...document.querySelectorAll('.import-files > li')].map((li) =>
    [li.querySelector('.import-file-name').textContent, li.querySelector('.import-file-detail').textContent, li.className]);`);
const waitForSummary = (session, text) =>
  waitFor(async () => (await previewSummary(session)) === text, { what: `the summary "${text}"` });

// The library as its tables hold it, without the sync columns; versions without their ids.
async function libraryRows(session) {
  const [prompts, folders, versions] = await Promise.all([
    sqlSelect(
      session,
      'SELECT id, title, content, folder_id, tags_json, description, is_favorite, use_count, last_used_at, created_at, updated_at FROM prompts ORDER BY id',
    ),
    sqlSelect(session, 'SELECT id, name, parent_id, created_at FROM folders ORDER BY id'),
    sqlSelect(session, 'SELECT prompt_id, content, created_at FROM prompt_versions ORDER BY prompt_id, created_at'),
  ]);
  return { prompts, folders, versions };
}

const removeExamples = (session) =>
  inPage(
    session,
    `const store = vespra.libraryStore.getState();
    for (const id of args[0]) await store.remove(id);
    await store.deleteFolder(args[1]);`,
    EXAMPLE_IDS,
    EXAMPLE_FOLDER,
  );

describe('a JSON export imported on a fresh profile', () => {
  it('gives the same folders, prompts, tags, stars, use counts, times and versions', async () => {
    const exported = join(files, 'whole-library.json');
    let before;
    const source = await launchApp({ name: 'export', env: profile('source') });
    try {
      await waitForPage(source.session);
      await waitForLibraryLoad(source.session);
      await removeExamples(source.session);
      await inPage(
        source.session,
        `const store = vespra.libraryStore.getState();
        const top = await store.createFolder('Réunions 📁', null);
        const child = await store.createFolder('Notes', top.id);
        await store.createFolder('Empty', null);
        const a = await store.create({ title: 'Weekly “sync” 🗓', content: 'v1', folder_id: child.id });
        await store.save(a.id, { content: 'v2' });
        await store.save(a.id, { content: 'v3 for {{name}}', tags: ['team', 'ünïcode'], description: 'Two -- dashes' });
        await store.toggleFavorite(a.id);
        await store.markUsed(a.id);
        await store.markUsed(a.id);
        const b = await store.create({ title: 'Loose', content: 'line\\r\\nwith CRLF', folder_id: null });
        await store.save(b.id, { content: 'second' });`,
      );
      before = await libraryRows(source.session);
      assert.equal(before.prompts.length, 2);
      assert.equal(before.versions.length, 3);

      await openImportPage(source.session);
      await fileDialog(source.session, { answers: [{ paths: [exported] }] });
      await clickButton(source.session, 'Export JSON…');
      await waitForToast(source.session, (m) => m === `Saved 2 prompts to ${exported}`, 'the saved toast');
    } finally {
      await source.quit();
    }

    const target = await launchApp({ name: 'import', env: profile('fresh') });
    try {
      await waitForPage(target.session);
      await waitForLibraryLoad(target.session);
      await removeExamples(target.session);
      await openImportPage(target.session);
      await fileDialog(target.session, { answers: [{ paths: [exported] }] });
      await clickButton(target.session, 'Choose files…');
      await waitForSummary(target.session, 'Adds 2 prompts, 3 folders and 3 earlier versions.');
      await target.screenshot('import-export-preview');
      await clickButton(target.session, 'Import');
      await waitForToast(target.session, (m) => m === 'Imported 2 prompts and 3 folders', 'the imported toast');
      await waitFor(async () => (await target.session.url()) === 'app://localhost/library', { what: 'the library' });
      assert.deepEqual(await libraryRows(target.session), before);
    } finally {
      await target.quit();
    }
  });
});

describe('the import and export page', () => {
  const ctx = useApp({ name: 'page', env: profile('page') });

  it('finds its own export already there, imports a valid file beside a broken one, and shows the library', async () => {
    const { session } = ctx.app;
    await waitForLibraryLoad(session);
    await openImportPage(session);
    const own = join(files, 'own.json');
    await fileDialog(session, { answers: [{ paths: [own] }, { paths: [own] }] });
    await clickButton(session, 'Export JSON…');
    await waitForToast(session, (m) => m === `Saved 5 prompts to ${own}`, 'the saved toast');
    await clickButton(session, 'Choose files…');
    await waitForSummary(session, 'All 5 prompts are already in the library.');
    assert.equal(await (await button(session, 'Import')).property('disabled'), true);

    const one = join(files, 'one.md');
    const broken = join(files, 'broken.json');
    writeFileSync(one, '# One from Markdown\n\n> its description\n\nThe body.\n');
    writeFileSync(broken, '{"format": "vespra-export", "version": 1,');
    await fileDialog(session, { answers: [{ paths: [one, broken] }] });
    await clickButton(session, 'Choose files…');
    await waitForSummary(session, 'Adds 1 prompt.');
    assert.deepEqual(await previewLines(session), [
      ['one.md', 'Markdown · 1 prompt', ''],
      ['broken.json', "broken.json isn't valid JSON.", 'error'],
    ]);
    await ctx.app.screenshot('import-export-preview-with-a-broken-file');
    await clickButton(session, 'Import');
    await waitForToast(session, (m) => m === 'Imported 1 prompt', 'the imported toast');
    await waitFor(async () => (await session.url()) === 'app://localhost/library', { what: 'the library' });
    const rows = await sqlSelect(session, "SELECT title, description, content, folder_id FROM prompts WHERE title = 'One from Markdown'");
    assert.deepEqual(rows, [
      { title: 'One from Markdown', description: 'its description', content: 'The body.', folder_id: null },
    ]);
    assert.deepEqual(await inPage(session, 'return vespra.libraryStore.getState().view;'), { kind: 'all' });
  });

  it('says nothing when the save is cancelled, and opens no dialog for an empty library', async () => {
    const { session } = ctx.app;
    await openImportPage(session);
    await waitFor(async () => (await toasts(session)).length === 0, { what: 'the earlier toasts to go' });
    await fileDialog(session, { answers: [{ cancel: true }] });
    await clickButton(session, 'Export Markdown…');
    await waitFor(async () => (await fileDialog(session, {})).length === 1, { what: 'the save dialog' });
    await sleep(300); // a toast would be shown by now
    assert.deepEqual(await toasts(session), []);

    await inPage(
      session,
      `const store = vespra.libraryStore.getState();
      for (const p of store.prompts) await store.remove(p.id);`,
    );
    await clickButton(session, 'Export JSON…');
    await waitForToast(session, (m) => m === 'The library is empty.', 'the empty-library toast');
    assert.equal((await fileDialog(session, {})).length, 1);
    await fileDialog(session, { off: true });
  });
});

// The real GTK file chooser, driven from the keyboard as a user does: no stand-in.
describe('the system file dialog', () => {
  const ctx = useApp({ name: 'gtk-dialog', env: profile('gtk') });
  const xdo = (...args) => run('xdotool', args);

  // The dialog window of the application, once it is on screen.
  // The application's visible titled windows other than window "main".
  async function otherWindows(app, main) {
    const { stdout } = await run('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(app.pid), '--name', '.'])
      .catch((e) => ({ stdout: e.stdout ?? '' }));
    return stdout.split('\n').filter(Boolean).map(Number).filter((id) => id !== main);
  }
  const dialogWindow = (app, main) =>
    waitFor(async () => {
      const others = await otherWindows(app, main);
      return others.length === 1 ? others[0] : null;
    }, { what: 'the file dialog' });
  const dialogGone = (app, main, timeoutMs) =>
    waitFor(async () => (await otherWindows(app, main)).length === 0, { timeoutMs, what: 'the file dialog to close' });
  // Without a window manager nothing hands the new dialog the focus; the user's click would.
  async function typeInto(id, ...steps) {
    await xdo('windowfocus', '--sync', String(id));
    for (const step of steps) {
      if (step.type !== undefined) await xdo('type', '--delay', '2', step.type);
      else await xdo('key', '--clearmodifiers', step.key);
    }
  }

  // Enter accepts; when the location's completion took the first one, as it does for a quick
  // typist, the user presses it again.
  async function enter(id, main) {
    await typeInto(id, { key: 'Return' });
    const closed = await dialogGone(ctx.app, main, 2000).then(() => true, () => false);
    if (!closed) {
      await typeInto(id, { key: 'Return' });
      await dialogGone(ctx.app, main);
    }
  }

  it('saves where the user types, opens what the user types, and does nothing on Escape', async () => {
    const { session } = ctx.app;
    await waitForLibraryLoad(session);
    await openImportPage(session);
    const main = await ctx.app.window();
    const saved = join(files, 'typed', 'from-the-dialog.md');
    rmSync(join(files, 'typed'), { recursive: true, force: true });
    await run('mkdir', ['-p', join(files, 'typed')]);

    // Save: the suggested name is selected; a typed absolute path replaces it.
    await clickButton(session, 'Export Markdown…');
    const save = await dialogWindow(ctx.app, main);
    await typeInto(save, { key: 'ctrl+a' }, { type: saved });
    await enter(save, main);
    await waitForToast(session, (m) => m === `Saved 5 prompts to ${saved}`, 'the saved toast');
    assert.match(readFileSync(saved, 'utf8'), /^<!-- vespra:prompt \{/);

    // Open: Ctrl+L for the location, the path, Enter.
    await clickButton(session, 'Choose files…');
    const open = await dialogWindow(ctx.app, main);
    await typeInto(open, { key: 'ctrl+l' }, { type: saved });
    await enter(open, main);
    // Markdown carries no ids: its prompts come again; its folder is the one already there.
    await waitForSummary(session, 'Adds 5 prompts.');
    assert.deepEqual(await previewLines(session), [['from-the-dialog.md', 'Markdown · 5 prompts', '']]);

    // Escape cancels: the preview stays as it was and nothing is said.
    const before = await toasts(session);
    await clickButton(session, 'Choose files…');
    await typeInto(await dialogWindow(ctx.app, main), { key: 'Escape' });
    await dialogGone(ctx.app, main);
    await sleep(300);
    assert.deepEqual(await toasts(session), before);
    assert.deepEqual(await previewLines(session), [['from-the-dialog.md', 'Markdown · 5 prompts', '']]);
  });
});
