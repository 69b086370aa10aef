// A fake of the API service's sync, built on the fake account service (tokens, renewal, /api/me):
// every account keeps a library of folders, prompts and versions on the fake, with a cursor over
// its changes. A push is checked against the wire rules of sync (a fault is recorded in `problems`
// and answered 400), then stored last-writer-wins on `modifiedAt`: a record older than the stored
// one is listed in `rejected` and not stored, and so is one whose folder the service does not have.
// A deleted folder's prompts and subfolders move to its parent, and so does a later push that
// names a deleted folder. A pull answers every record changed
// after the cursor, each once at its latest change, oldest change first, `pageSize` records a page;
// a device's own pushes come back in its pulls.
//
// Faults, besides the scripted answers of the account fake (routes "push" and "pull"): ids listed
// by rejectOnce(...) are refused by the next push that holds them; with `alwaysMore` every pull says
// more follows.
import { serveStdio, startAccountService } from './account_service.mjs';
import { fileURLToPath } from 'node:url';

const UUID = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;
const WIRE_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;
const FOLDER_KEYS = ['id', 'name', 'parentId', 'createdAt', 'modifiedAt', 'deletedAt'];
const PROMPT_KEYS = [
  'id',
  'title',
  'content',
  'description',
  'folderId',
  'tags',
  'isFavorite',
  'useCount',
  'lastUsedAt',
  'createdAt',
  'updatedAt',
  'modifiedAt',
  'deletedAt',
];
const VERSION_KEYS = ['id', 'promptId', 'content', 'createdAt'];
const TOMBSTONE_KEYS = ['kind', 'id', 'deletedAt'];
const BODY_KEYS = ['folders', 'prompts', 'versions', 'deleted'];

const chars = (text) => [...text].length;
// Unicode White_Space, as the client trims tags.
const SPACE = '[\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000]';
const LEADING_SPACE = new RegExp(`^${SPACE}`, 'u');
const TRAILING_SPACE = new RegExp(`${SPACE}$`, 'u');
const sameKeys = (value, keys) =>
  value !== null && typeof value === 'object' && !Array.isArray(value) && Object.keys(value).join() === keys.join();

// What is wrong with a push body, or null: compact JSON with every field in its order, one kind of
// record per request (folders travel with deletions), the limits, UUID ids and wire timestamps.
export function pushProblem(raw) {
  let body;
  try {
    body = JSON.parse(raw);
  } catch {
    return 'the body is not JSON';
  }
  // Compact and in order: written again by JSON.stringify it is the same text (a repeated key
  // would also change it).
  if (JSON.stringify(body) !== raw) return 'the body is not compact JSON in one form';
  if (!sameKeys(body, BODY_KEYS)) return `the body's keys are ${Object.keys(body ?? {}).join()}`;
  if (!BODY_KEYS.every((k) => Array.isArray(body[k]))) return 'a list of the body is not a list';
  const { folders, prompts, versions, deleted } = body;
  const kinds = [folders.length + deleted.length > 0, prompts.length > 0, versions.length > 0];
  if (kinds.filter(Boolean).length > 1) return 'more than one kind of record in one request';
  if (folders.length > 1000 || deleted.length > 1000) return 'more than 1,000 folders or deletions';
  if (prompts.length > 500 || versions.length > 500) return 'more than 500 prompts or versions';
  const texts = [...prompts, ...versions];
  const bytes = texts.reduce((n, r) => n + Buffer.byteLength(String(r.content ?? ''), 'utf8'), 0);
  if (texts.length > 1 && bytes > 6_000_000) return `${bytes} bytes of text in ${texts.length} records`;

  const time = (v, what) => (typeof v === 'string' && WIRE_TIME.test(v) ? null : `${what} ${JSON.stringify(v)}`);
  const uuid = (v, what) => (typeof v === 'string' && UUID.test(v) ? null : `${what} ${JSON.stringify(v)}`);
  const optUuid = (v, what) => (v === null ? null : uuid(v, what));
  const text = (v, max, what) =>
    typeof v !== 'string' ? `${what} is not text` : max && chars(v) > max ? `${what} over ${max} characters` : null;
  for (const f of folders) {
    const p = !sameKeys(f, FOLDER_KEYS)
      ? `folder keys ${Object.keys(f ?? {}).join()}`
      : uuid(f.id, 'folder id') ??
        text(f.name, 200, 'folder name') ??
        optUuid(f.parentId, 'parentId') ??
        time(f.createdAt, 'folder createdAt') ??
        time(f.modifiedAt, 'folder modifiedAt') ??
        (f.deletedAt === null ? null : 'a pushed folder with deletedAt');
    if (p) return p;
  }
  for (const r of prompts) {
    const tagProblem = () => {
      if (!Array.isArray(r.tags) || r.tags.length > 100) return 'tags are not a list of at most 100';
      const seen = new Set();
      for (const t of r.tags) {
        if (typeof t !== 'string' || t === '' || chars(t) > 100) return `tag ${JSON.stringify(t)}`;
        // A tag cut at 100 characters may end in a space.
        if (LEADING_SPACE.test(t) || (TRAILING_SPACE.test(t) && chars(t) < 100))
          return `tag ${JSON.stringify(t)} is not trimmed`;
        if (seen.has(t)) return `tag ${JSON.stringify(t)} twice`;
        seen.add(t);
      }
      return null;
    };
    const p = !sameKeys(r, PROMPT_KEYS)
      ? `prompt keys ${Object.keys(r ?? {}).join()}`
      : uuid(r.id, 'prompt id') ??
        text(r.title, 500, 'title') ??
        text(r.content, 1_000_000, 'content') ??
        text(r.description, 4000, 'description') ??
        optUuid(r.folderId, 'folderId') ??
        tagProblem() ??
        (typeof r.isFavorite === 'boolean' ? null : 'isFavorite is not a boolean') ??
        (Number.isInteger(r.useCount) && r.useCount >= 0 ? null : `useCount ${r.useCount}`) ??
        (r.lastUsedAt === null ? null : time(r.lastUsedAt, 'lastUsedAt')) ??
        time(r.createdAt, 'createdAt') ??
        time(r.updatedAt, 'updatedAt') ??
        time(r.modifiedAt, 'modifiedAt') ??
        (r.deletedAt === null ? null : 'a pushed prompt with deletedAt');
    if (p) return p;
  }
  for (const v of versions) {
    const p = !sameKeys(v, VERSION_KEYS)
      ? `version keys ${Object.keys(v ?? {}).join()}`
      : uuid(v.id, 'version id') ??
        uuid(v.promptId, 'promptId') ??
        text(v.content, 1_000_000, 'version content') ??
        time(v.createdAt, 'version createdAt');
    if (p) return p;
  }
  for (const t of deleted) {
    const p = !sameKeys(t, TOMBSTONE_KEYS)
      ? `deletion keys ${Object.keys(t ?? {}).join()}`
      : (t.kind === 'prompt' || t.kind === 'folder' ? null : `deletion kind ${JSON.stringify(t.kind)}`) ??
        uuid(t.id, 'deletion id') ??
        time(t.deletedAt, 'deletedAt');
    if (p) return p;
  }
  return null;
}

// One account's library on the service.
class Library {
  constructor() {
    this.seq = 0;
    this.folders = new Map(); // id → { rec, seq }
    this.prompts = new Map();
    this.versions = new Map();
  }

  put(map, rec) {
    map.set(rec.id, { rec, seq: ++this.seq });
  }

  // The nearest folder up from `id` that is not deleted (null at the top); an unknown id stays.
  liveHome(id) {
    const seen = new Set();
    while (id !== null && this.folders.get(id)?.rec.deletedAt) {
      if (seen.has(id)) return null;
      seen.add(id);
      id = this.folders.get(id).rec.parentId;
    }
    return id;
  }

  // Last writer wins: false when the stored record changed later than `time`.
  accepts(map, id, time) {
    const stored = map.get(id);
    return !stored || stored.rec.modifiedAt <= time;
  }

  deleteFolder(id, at) {
    const stored = this.folders.get(id)?.rec;
    const home = this.liveHome(stored?.parentId ?? null);
    this.put(this.folders, {
      ...(stored ?? { id, name: '', parentId: null, createdAt: at }),
      modifiedAt: at,
      deletedAt: at,
    });
    for (const [, { rec }] of this.prompts)
      if (!rec.deletedAt && rec.folderId === id) this.put(this.prompts, { ...rec, folderId: home });
    for (const [, { rec }] of this.folders)
      if (!rec.deletedAt && rec.parentId === id) this.put(this.folders, { ...rec, parentId: home });
  }

  deletePrompt(id, at) {
    const stored = this.prompts.get(id)?.rec;
    const blank = {
      id,
      title: '',
      content: '',
      description: '',
      folderId: null,
      tags: [],
      isFavorite: false,
      useCount: 0,
      lastUsedAt: null,
      createdAt: at,
      updatedAt: at,
    };
    this.put(this.prompts, { ...(stored ?? blank), modifiedAt: at, deletedAt: at });
  }

  // The rejected ids. Like a store with foreign keys, it takes no record whose folder it does not
  // have (a folder's parent may come in the same request).
  push(body, refuseOnce) {
    const rejected = [];
    const refused = (id) => refuseOnce.delete(id) && rejected.push(id);
    const known = (id) => id === null || this.folders.has(id);
    let waiting = [];
    for (const f of body.folders) {
      if (refused(f.id)) continue;
      if (!this.accepts(this.folders, f.id, f.modifiedAt)) rejected.push(f.id);
      else waiting.push(f);
    }
    for (let progress = true; progress; ) {
      progress = false;
      const still = [];
      for (const f of waiting) {
        if (!known(f.parentId) && f.parentId !== f.id) still.push(f);
        else {
          this.put(this.folders, { ...f, parentId: this.liveHome(f.parentId), deletedAt: null });
          progress = true;
        }
      }
      waiting = still;
    }
    for (const f of waiting) rejected.push(f.id);
    for (const t of body.deleted) {
      if (refused(t.id)) continue;
      const map = t.kind === 'folder' ? this.folders : this.prompts;
      if (!this.accepts(map, t.id, t.deletedAt)) rejected.push(t.id);
      else if (map.get(t.id)?.rec.deletedAt) continue; // already gone
      else if (t.kind === 'folder') this.deleteFolder(t.id, t.deletedAt);
      else this.deletePrompt(t.id, t.deletedAt);
    }
    for (const p of body.prompts) {
      if (refused(p.id)) continue;
      if (!this.accepts(this.prompts, p.id, p.modifiedAt) || !known(p.folderId)) rejected.push(p.id);
      else this.put(this.prompts, { ...p, folderId: this.liveHome(p.folderId), deletedAt: null });
    }
    for (const v of body.versions) {
      if (refused(v.id)) continue;
      if (!this.versions.has(v.id)) this.put(this.versions, v);
    }
    return rejected;
  }

  pull(cursor, pageSize, alwaysMore) {
    const changed = [];
    for (const [kind, map] of [
      ['folders', this.folders],
      ['prompts', this.prompts],
      ['versions', this.versions],
    ])
      for (const [, entry] of map) if (entry.seq > cursor) changed.push([kind, entry]);
    changed.sort((a, b) => a[1].seq - b[1].seq);
    const page = changed.slice(0, pageSize);
    const out = { cursor: page.length ? page[page.length - 1][1].seq : cursor, hasMore: changed.length > page.length };
    for (const kind of ['folders', 'prompts', 'versions']) out[kind] = [];
    for (const [kind, { rec }] of page) out[kind].push(rec);
    if (alwaysMore) Object.assign(out, { cursor: cursor + 1, hasMore: true });
    return out;
  }

  // The records as they stand, live and deleted.
  snapshot() {
    const list = (map) => [...map.values()].map((e) => e.rec).sort((a, b) => (a.id < b.id ? -1 : 1));
    return { cursor: this.seq, folders: list(this.folders), prompts: list(this.prompts), versions: list(this.versions) };
  }
}

export async function startSyncService() {
  const libraries = new Map(); // account id → Library
  const refuseOnce = new Set();
  let service;
  const libraryOf = (accountId) => {
    if (!libraries.has(accountId)) libraries.set(accountId, new Library());
    return libraries.get(accountId);
  };
  const json = (status, value) => ({
    status,
    body: JSON.stringify(value),
    headers: { 'Content-Type': 'application/json' },
  });
  const signedIn = (record) => service.accountOfBearer(record.headers.authorization);

  function push(record) {
    const account = signedIn(record);
    if (account === undefined) return json(401, { error: 'invalid_token' });
    const problem =
      record.headers['content-type'] !== 'application/json' ? 'content type' : pushProblem(record.body);
    if (problem) {
      service.problems.push(`push: ${problem}`);
      return json(400, { error: `bad push: ${problem}` });
    }
    return json(200, { rejected: libraryOf(account).push(JSON.parse(record.body), refuseOnce) });
  }

  function pull(record) {
    const account = signedIn(record);
    if (account === undefined) return json(401, { error: 'invalid_token' });
    const match = /^cursor=(-?\d+)$/.exec(record.query ?? '');
    if (!match) {
      service.problems.push(`pull: query ${record.query}`);
      return json(400, { error: 'bad cursor' });
    }
    return json(200, libraryOf(account).pull(Number(match[1]), service.pageSize, service.alwaysMore));
  }

  service = await startAccountService({
    routes: { 'POST /api/sync/push': ['push', push], 'GET /api/sync/pull': ['pull', pull] },
  });
  return Object.assign(service, {
    pageSize: 500,
    alwaysMore: false,
    // The next push holding one of these ids refuses it (once per id).
    rejectOnce(...ids) {
      for (const id of ids) refuseOnce.add(id);
    },
    library: (accountId = service.account.id) => libraryOf(accountId).snapshot(),
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url))
  await serveStdio(startSyncService, {
    reject_once: (service, { ids }) => service.rejectOnce(...ids),
    library: (service, { account }) => service.library(account ?? undefined),
    timings: (service) => service.requests.map((r) => ({ route: r.route, serviceMs: r.serviceMs })),
  });
