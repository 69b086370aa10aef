import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, waitForPage } from './lib/app.mjs';
import { useApp } from './lib/fixture.mjs';
import { LIBRARY_DB, inPage, sqlExecute, sqlSelect, waitForLibraryLoad } from './lib/in-page.mjs';
import { invoke } from './lib/page.mjs';
import { clickButton, toasts, waitForToast } from './lib/ui.mjs';
import { sleep, waitFor } from './lib/wait.mjs';
import { findWindow } from './lib/window.mjs';

// The tests of this file share one profile and run in order: the last one breaks the library.

const EXAMPLE_IDS = [1, 2, 3, 4, 5].map((n) => `9a7c3e10-5b2d-4f6e-8a31-00000000010${n}`);
const EXAMPLE_FOLDER = '9a7c3e10-5b2d-4f6e-8a31-000000000001';

// The store's library as the page holds it, decoded by the page's own code.
const storeLibrary = (session) =>
  inPage(
    session,
    `const s = vespra.libraryStore.getState();
    return { prompts: s.prompts, folders: s.folders, selectedId: s.selectedId };`,
  );

// Starts the application, runs `fn` with it, then closes the window the way the user does and
// resolves to the exit code. On failure the screen is kept and the application ended.
async function withApp(name, fn) {
  const app = await launchApp({ name });
  try {
    await waitForPage(app.session);
    await fn(app);
  } catch (error) {
    const shot = await app.screenshot(`library.test-${name}`).catch(() => null);
    await app.quit().catch(() => {});
    if (shot && error instanceof Error) error.message += `\nscreenshot: ${shot}`;
    throw error;
  }
  await app.requestClose();
  return app.quit();
}

describe('the raw JSON export in Settings', () => {
  const ctx = useApp({ name: 'export' });
  const downloads = join(process.env.HOME, 'Downloads');

  it('saves vespra-prompts.json, then "vespra-prompts (1).json", into the download folder', async () => {
    const { session } = ctx.app;
    await waitForLibraryLoad(session);
    await inPage(session, `await vespra.libraryStore.getState().create({ title: 'Exported 🎁' });`);
    // WebDriver reorders object keys, so the page itself writes what the file must hold.
    const expected = await inPage(
      session,
      'return JSON.stringify(vespra.libraryStore.getState().prompts, null, 2);',
    );
    assert.equal(JSON.parse(expected).length, 6);

    await clickButton(session, '⚙Settings', 'nav.sidebar');
    for (const name of ['vespra-prompts.json', 'vespra-prompts (1).json']) {
      await clickButton(session, '↓ Export Library (JSON)');
      const toast = await waitForToast(session, (m) => m.startsWith(`Saved ${name}`), `the ${name} toast`);
      assert.deepEqual(toast, { kind: 'success', message: `Saved ${name} to ${downloads}` });
      assert.equal(readFileSync(join(downloads, name), 'utf8'), expected, name);
    }
    assert.deepEqual(readdirSync(downloads).sort(), ['vespra-prompts (1).json', 'vespra-prompts.json']);
  });
});

describe('the library database', () => {
  it('keeps what the page wrote when the application is closed and started again', async () => {
    let before;
    const written = await withApp('write', async ({ session }) => {
      await waitForLibraryLoad(session);
      before = await inPage(
        session,
        `const store = vespra.libraryStore;
        const folder = await store.getState().createFolder('Réunions 📁', null);
        const child = await store.getState().createFolder('Notes', folder.id);
        const prompt = await store.getState().create({
          title: 'Weekly “sync” 🗓', content: 'First draft', folder_id: child.id });
        await store.getState().save(prompt.id, {
          content: 'Line one\\nLine two for {{name}}', tags: ['team', 'ünïcode'], description: 'Kept' });
        await store.getState().toggleFavorite(prompt.id);
        await store.getState().markUsed(prompt.id);
        // All examples gone: the next start must not bring them back.
        for (const id of args[0]) await store.getState().remove(id);
        await store.getState().deleteFolder(args[1]);
        const s = store.getState();
        return { id: prompt.id, prompts: s.prompts, folders: s.folders };`,
        EXAMPLE_IDS,
        EXAMPLE_FOLDER,
      );
      assert.deepEqual(
        before.prompts.filter((p) => EXAMPLE_IDS.includes(p.id)),
        [],
      );
      assert.deepEqual(before.folders.map((f) => f.name).sort(), ['Notes', 'Réunions 📁']);
    });
    assert.equal(written, 0);

    const read = await withApp('read-back', async ({ session }) => {
      await waitFor(async () => (await storeLibrary(session)).folders.length > 0, {
        what: 'the library store to load',
      });
      const after = await storeLibrary(session);
      assert.deepEqual(after.prompts, before.prompts);
      const byId = (a, b) => a.id.localeCompare(b.id);
      assert.deepEqual(after.folders.sort(byId), before.folders.sort(byId));
      assert.equal(after.selectedId, null, 'nothing was seeded, so nothing is selected');
      const prompt = after.prompts.find((p) => p.id === before.id);
      assert.equal(prompt.content, 'Line one\nLine two for {{name}}');
      assert.deepEqual([prompt.is_favorite, prompt.use_count], [true, 1]);

      const versions = await inPage(
        session,
        'return vespra.libraryStore.getState().getVersions(args[0]);',
        before.id,
      );
      assert.deepEqual(
        versions.map((v) => [v.prompt_id, v.content]),
        [[before.id, 'First draft']],
      );
      // The model settings write their first-start list and selection; the library only this.
      assert.deepEqual(
        await sqlSelect(session, "SELECT key, value FROM settings WHERE key NOT IN ('models', 'selectedModelKeys')"),
        [{ key: 'onboarding', value: 'done' }],
      );
    });
    assert.equal(read, 0);
  });

  it('after a migration checksum changed: the window shows, the library stays closed, all else works', async () => {
    const tampered = await withApp('tamper', async ({ session }) => {
      await waitForLibraryLoad(session);
      const changed = await sqlExecute(
        session,
        'UPDATE _migrations SET checksum = zeroblob(48) WHERE version = 3',
      );
      assert.equal(changed.rowsAffected, 1);
    });
    assert.equal(tampered, 0);

    const damaged = await withApp('damaged', async (app) => {
      const { session } = app;
      await findWindow(app.pid);
      const prefix = 'Could not open the library: ';
      const toast = await waitForToast(session, (m) => m.startsWith(prefix), 'the library error');
      assert.equal(toast.kind, 'error');
      assert.match(toast.message, /Migration 3\b/);
      const reason = toast.message.slice(prefix.length);

      // The store's SQL finds no library, and loading again stops at the same record: nothing
      // was migrated or repaired behind the user's back.
      await assert.rejects(sqlSelect(session, 'SELECT COUNT(*) AS n FROM prompts'), {
        message: "The library isn't open yet.",
      });
      await assert.rejects(invoke(session, 'plugin:sql|load', { db: LIBRARY_DB }), { message: reason });

      // The process keeps serving the page.
      assert.deepEqual(await invoke(session, 'extract_prompt_variables', { template: '{{x}}' }), ['x']);
      await clickButton(session, '⚙Settings', 'nav.sidebar');
      await waitFor(
        () => session.execute(`return document.querySelector('.settings-view h1')?.textContent`),
        { what: 'the Settings page' },
      );

      // Sticky: still there after an ordinary error toast would have gone (7 s).
      await sleep(7500);
      assert.ok((await toasts(session)).some((t) => t.message === toast.message), 'the error toast stays');
      assert.equal(app.exitCode(), null);
    });
    assert.equal(damaged, 0);
  });
});
