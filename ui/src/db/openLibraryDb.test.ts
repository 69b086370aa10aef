import { afterEach, describe, expect, it, vi } from 'vitest';
import { resetTransport, setTransport, type IpcMessage } from '../ipc';
import { fakeTransport } from '../test/fakeTransport';
import { Database } from './database';
import { createLibraryDbOpener, FOREIGN_KEYS_OFF, openLibraryDb } from './openLibraryDb';

type Answer = { ok: true; value: unknown } | { ok: false; error: unknown };

// A channel that loads "sqlite:vespra.db" and answers the pragma with `foreignKeys`, unless a
// scripted answer for the command says otherwise.
function channel(script: Partial<Record<string, Answer[]>> = {}, pragmaRow: object = { foreign_keys: 1 }) {
  const fake = fakeTransport((m: IpcMessage) => {
    const next = script[m.cmd]?.shift();
    if (next) return next;
    if (m.cmd === 'plugin:sql|load') return { ok: true, value: 'sqlite:vespra.db' };
    if (m.cmd === 'plugin:sql|select') return { ok: true, value: [pragmaRow] };
    return { ok: true, value: { rowsAffected: 0, lastInsertId: 0 } };
  });
  setTransport(fake.transport);
  const count = (cmd: string) => fake.sent.filter((m) => m.cmd === cmd).length;
  return { sent: fake.sent, count };
}

afterEach(resetTransport);

describe('openLibraryDb', () => {
  it('two calls before the load finishes share one load and one handle', async () => {
    const ch = channel();
    const open = createLibraryDbOpener();
    const a = open();
    const b = open();
    expect(b).toBe(a);
    const [da, db] = await Promise.all([a, b]);
    expect(db).toBe(da);
    expect(da.path).toBe('sqlite:vespra.db');
    await open();
    expect(ch.count('plugin:sql|load')).toBe(1);
    expect(ch.sent[0]).toEqual({ cmd: 'plugin:sql|load', args: { db: 'sqlite:vespra.db' } });
    expect(ch.sent[1]).toEqual({
      cmd: 'plugin:sql|select',
      args: { db: 'sqlite:vespra.db', query: 'PRAGMA foreign_keys', values: [] },
    });
  });

  it('the page-wide handle is one shared opener', async () => {
    const ch = channel();
    const [a, b] = await Promise.all([openLibraryDb(), openLibraryDb()]);
    expect(a).toBe(b);
    expect(ch.count('plugin:sql|load')).toBe(1);
  });

  it.each([
    { step: 'the load', cmd: 'plugin:sql|load', error: 'unable to open database file' },
    { step: 'the pragma read', cmd: 'plugin:sql|select', error: 'disk I/O error' },
  ])('a failure of $step reaches every waiting caller; the next call loads again', async ({ cmd, error }) => {
    const ch = channel({ [cmd]: [{ ok: false, error }] });
    const open = createLibraryDbOpener();
    const first = open();
    const second = open();
    await expect(first).rejects.toBe(error);
    await expect(second).rejects.toBe(error);

    const db = await open();
    expect(db).toBeInstanceOf(Database);
    expect(ch.count('plugin:sql|load')).toBe(2);
    await expect(open()).resolves.toBe(db);
    expect(ch.count('plugin:sql|load')).toBe(2);
  });

  it.each([
    { name: 'off', row: { foreign_keys: 0 }, warns: true },
    { name: 'a text "1"', row: { foreign_keys: '1' }, warns: true },
    { name: 'missing', row: {}, warns: true },
    { name: 'on', row: { foreign_keys: 1 }, warns: false },
  ])('foreign keys $name: the handle opens, warning=$warns', async ({ row, warns }) => {
    channel({}, row);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const db = await createLibraryDbOpener()();
    expect(db).toBeInstanceOf(Database);
    expect(error.mock.calls).toEqual(warns ? [[FOREIGN_KEYS_OFF]] : []);
  });

  it('no pragma row at all still opens, with the warning', async () => {
    channel({ 'plugin:sql|select': [{ ok: true, value: [] }] });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(createLibraryDbOpener()()).resolves.toBeInstanceOf(Database);
    expect(error).toHaveBeenCalledWith('SQLite foreign keys are OFF; deletes will not cascade');
  });
});

describe('Database', () => {
  it('sends positional values, an empty list when none are given', async () => {
    const ch = channel({
      'plugin:sql|execute': [{ ok: true, value: { rowsAffected: 1, lastInsertId: 7 } }],
    });
    const db = new Database('sqlite:vespra.db');
    await expect(db.execute('DELETE FROM settings WHERE key=?', ['k'])).resolves.toEqual({
      rowsAffected: 1,
      lastInsertId: 7,
    });
    await db.select('SELECT 1');
    expect(ch.sent.map((m) => ('args' in m ? m.args : null))).toEqual([
      { db: 'sqlite:vespra.db', query: 'DELETE FROM settings WHERE key=?', values: ['k'] },
      { db: 'sqlite:vespra.db', query: 'SELECT 1', values: [] },
    ]);
  });
});
