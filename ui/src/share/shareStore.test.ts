// ShareStore against the real commands: the test host and the fake API service.
import { describe, expect, it, vi } from 'vitest';
import type { PromptRow } from '../db';
import { canRunShareHost, setupShareWorld } from './shareTestKit';
import { useShareStore } from './shareStore';
import type { ShareInfo } from './shareTypes';

const prompt = (id: string, patch: Partial<PromptRow> = {}): PromptRow => ({
  id,
  title: `Prompt ${id}`,
  content: 'Summarise {{text}}',
  folder_id: null,
  tags: ['work'],
  description: 'A description',
  is_favorite: false,
  use_count: 0,
  last_used_at: null,
  created_at: '2026-01-01T00:00:00.000Z',
  updated_at: '2026-01-01T00:00:00.000Z',
  ...patch,
});
const store = () => useShareStore.getState();
const slugs = () => store().shares?.map((s) => s.slug) ?? null;
const HOUR = 3_600_000;

describe.skipIf(!canRunShareHost())('ShareStore', () => {
  const world = setupShareWorld();

  it('loads the list, and keeps it with the error when a load fails', async () => {
    const { fake } = world();
    const older = fake.addShare({ promptId: 'a', updatedAt: '2026-01-01T00:00:00.000Z' });
    const newer = fake.addShare({ promptId: 'b', updatedAt: '2026-02-01T00:00:00.000Z' });
    const loading = store().load();
    expect(store().loading).toBe(true);
    await loading;
    expect(store()).toMatchObject({ loading: false, error: '' });
    expect(slugs()).toEqual([newer.slug, older.slug]);

    fake.script('shareList', { status: 500, body: '{"error":"The share store is down."}' });
    await store().load();
    expect(store()).toMatchObject({ loading: false, error: 'The share store is down.' });
    expect(slugs()).toEqual([newer.slug, older.slug]);
    await store().load();
    expect(store().error).toBe('');
  });

  it('the last answer to arrive is the list', async () => {
    const { fake } = world();
    const first = fake.addShare({ promptId: 'a' });
    // The first load's answer comes late and holds only the first link.
    fake.script('shareList', { delayMs: 300, status: 200, body: JSON.stringify([first]), headers: { 'Content-Type': 'application/json' } });
    const sent = fake.routeRequests('shareList').length;
    const late = store().load();
    await vi.waitFor(() => expect(fake.routeRequests('shareList')).toHaveLength(sent + 1));
    fake.addShare({ promptId: 'b' });
    await store().load();
    expect(slugs()).toHaveLength(2);
    await late;
    expect(slugs()).toEqual([first.slug]);
  });

  it('a made link goes first, a known slug replaces its entry, and a null list counts as empty', async () => {
    const { fake } = world();
    expect(store().shares).toBeNull();
    const made = await store().share(prompt('p1'), null);
    expect(store().shares).toEqual([made]);
    expect(JSON.parse(fake.routeRequests('shareCreate').at(-1)!.body)).toEqual({
      promptId: 'p1',
      title: 'Prompt p1',
      description: 'A description',
      content: 'Summarise {{text}}',
      tags: ['work'],
      expiresInDays: null,
    });

    const other = await store().share(prompt('p2'), 30);
    expect(slugs()).toEqual([other.slug, made.slug]);
    // The service keeps a prompt's live link: the update comes back with the same slug.
    const updated = await store().share(prompt('p1', { content: 'New text' }), 7);
    expect(updated.slug).toBe(made.slug);
    expect(slugs()).toEqual([made.slug, other.slug]);
    expect(updated.expiresAt).not.toBeNull();
  });

  it('revoke drops the entry; a failed one rejects and leaves the list', async () => {
    const { fake } = world();
    const a = fake.addShare({ promptId: 'a' });
    const b = fake.addShare({ promptId: 'b' });
    await store().load();
    fake.script('shareRevoke', { status: 500, body: '{"error_description":"Try again later."}' });
    await expect(store().revoke(a.slug)).rejects.toBe('Try again later.');
    expect(slugs()?.sort()).toEqual([a.slug, b.slug].sort());
    await store().revoke(a.slug);
    expect(slugs()).toEqual([b.slug]);
    expect(fake.shares().find((s) => s.slug === a.slug)?.revoked).toBe(true);
  });

  it('forPrompt finds the first live link of the prompt in list order', async () => {
    const now = Date.now();
    const at = (ms: number) => new Date(now + ms).toISOString();
    const link = (slug: string, promptId: string, expiresAt: string | null): ShareInfo => ({
      slug,
      url: `https://vespra.holvik.com/p/${slug}`,
      promptId,
      title: promptId,
      createdAt: at(-HOUR),
      updatedAt: at(-HOUR),
      expiresAt,
    });
    expect(store().forPrompt('p')).toBeNull(); // nothing loaded
    useShareStore.setState({
      shares: [
        link('Expired001', 'p', at(-1)),
        link('OtherPromp', 'q', null),
        link('LiveLink01', 'p', at(HOUR)),
        link('LiveLink02', 'p', null),
        link('OnlyExpird', 'r', at(-HOUR)),
      ],
    });
    expect(store().forPrompt('p')?.slug).toBe('LiveLink01');
    expect(store().forPrompt('q')?.slug).toBe('OtherPromp');
    expect(store().forPrompt('r')).toBeNull();
    expect(store().forPrompt('none')).toBeNull();
  });
});
