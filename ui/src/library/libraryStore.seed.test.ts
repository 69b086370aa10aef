import { describe, expect, it, vi } from 'vitest';
import { hostExecutable, setupHost, type TestHost } from '../test/host';
import { ONBOARDING_FOLDER, ONBOARDING_STAMP, onboardingPrompts } from './onboarding';

// Seeding is once per page load, so each "page" here is a fresh set of modules wired to the same
// host: a reload of the window with the same library behind it.
async function openPage(host: TestHost) {
  vi.resetModules();
  const ipc = await import('../ipc');
  ipc.setTransport(async (message) => JSON.stringify(await host.call(message)));
  const db = await import('../db');
  const library = await import('./libraryStore');
  const sql = async (query: string, values: (string | number | null)[] = []) =>
    (await db.openLibraryDb()).select<Record<string, unknown>>(query, values);
  const exec = async (query: string, values: (string | number | null)[] = []) => {
    await (await db.openLibraryDb()).execute(query, values);
  };
  return { db, ipc, library, store: () => library.useLibraryStore.getState(), sql, exec };
}

const EXAMPLE_IDS = onboardingPrompts().map((p) => p.id);

describe.skipIf(!hostExecutable())('seeding the onboarding examples', () => {
  const host = setupHost();

  it('runs once on an empty library, and never again on that page or after a reload', async () => {
    const page = await openPage(host());
    await page.store().load();

    expect(page.store().prompts.map((p) => p.id).sort()).toEqual([...EXAMPLE_IDS].sort());
    expect(page.store().folders).toEqual([ONBOARDING_FOLDER]);
    expect(page.store().selectedId).toBe(EXAMPLE_IDS[0]);
    await expect(page.db.getSetting('onboarding')).resolves.toBe('done');
    const rows = await page.sql(
      'SELECT id, modified_at, rev, synced_rev FROM prompts UNION ALL SELECT id, modified_at, rev, synced_rev FROM folders',
    );
    expect(rows).toHaveLength(6);
    for (const row of rows) {
      expect(row).toMatchObject({ modified_at: ONBOARDING_STAMP, rev: 2, synced_rev: 0 });
    }

    // Emptied on the same page: a second load reads the empty library and seeds nothing.
    for (const id of EXAMPLE_IDS) await page.store().remove(id);
    await page.store().deleteFolder(ONBOARDING_FOLDER.id);
    await page.store().load();
    expect(page.store()).toMatchObject({ prompts: [], folders: [], selectedId: null });

    const reloaded = await openPage(host());
    await expect(reloaded.library.seedOnce()).resolves.toBe(false);
    await reloaded.store().load();
    expect(reloaded.store()).toMatchObject({ prompts: [], folders: [], selectedId: null });
  });

  it('does not seed a library holding only a folder, but records that the step ran', async () => {
    const page = await openPage(host());
    await page.db.deleteSetting('onboarding');
    await page.db.insertFolder({ id: 'f-only', name: 'Mine', parent_id: null, created_at: ONBOARDING_STAMP });
    await page.store().load();
    expect(page.store().prompts).toEqual([]);
    expect(page.store().folders.map((f) => f.id)).toEqual(['f-only']);
    await expect(page.db.getSetting('onboarding')).resolves.toBe('done');
  });

  it('a failing step fails the load, and the next load runs the step again', async () => {
    const page = await openPage(host());
    await page.db.deleteSetting('onboarding');
    await page.exec(
      "CREATE TRIGGER fail_settings BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'database is locked'); END",
    );
    try {
      await expect(page.store().load()).rejects.toMatch(/database is locked/);
      expect(page.store().folders).toEqual([]);
    } finally {
      await page.exec('DROP TRIGGER fail_settings');
    }
    await page.store().load();
    await expect(page.db.getSetting('onboarding')).resolves.toBe('done');
    expect(page.store().folders.map((f) => f.id)).toEqual(['f-only']);
  });
  it('the first load takes the rows read early, and reads again when it has just seeded', async () => {
    const emptied = await openPage(host());
    await emptied.db.deleteSetting('onboarding');
    await emptied.exec('DELETE FROM folders');

    // The early read sees an empty library; the load then adds the examples and shows them.
    const seeding = await openPage(host());
    seeding.library.readLibraryEarly();
    await seeding.store().load();
    expect(seeding.store().prompts.map((p) => p.id).sort()).toEqual([...EXAMPLE_IDS].sort());
    expect(seeding.store().folders).toEqual([ONBOARDING_FOLDER]);

    // Nothing to seed: the prompts are read once, early.
    const later = await openPage(host());
    const reads: string[] = [];
    later.ipc.setTransport(async (message) => {
      const query = (message as { args?: { query?: unknown } }).args?.query;
      if (typeof query === 'string' && query.includes('max(rowid) AS hi FROM prompts')) reads.push(query);
      return JSON.stringify(await host().call(message));
    });
    later.library.readLibraryEarly();
    await later.store().load();
    expect(reads).toHaveLength(1);
    expect(later.store().prompts.map((p) => p.id).sort()).toEqual([...EXAMPLE_IDS].sort());
  });
});
