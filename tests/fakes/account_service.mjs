// A fake of the maker's account and API services on 127.0.0.1 (port 0), for every test layer:
// Node tests import it, C++ tests run this file and drive it through stdin and stdout.
//
// It behaves like the real services: the authorize page checks its seven query pairs and their
// encoding and redirects to the loopback listener with a code (or with an error when told to); the
// token endpoint checks its five form fields, the redirect address and the PKCE S256 challenge and
// issues unsigned JSON Web Tokens whose `exp` the test chooses; the refresh endpoint rotates the
// refresh token (a retired one gets 401); logout retires the token; /api/me answers the account for
// a live access token; the share API publishes, lists and turns off the account's links (a prompt
// that already has a live link gets that link with the new text) and serves shared prompts to
// anyone. Every token belongs to one account: sign-ins get `account`'s, and a test may issue
// refresh tokens of others. Each route can be scripted with answers that win over that behaviour,
// and every request is recorded. Services built on this one (sync_service.mjs) add their routes
// and stdio operations.
//
// Scripted answers, used one per request in order: { status, body, headers } answers that,
// { delayMs } waits first (then the scripted status, or the normal behaviour), { hang: true } never
// answers until release() or close(), { close: true } drops the connection without an answer,
// { hold: true } waits for release() and then behaves normally, { closeAfter: true } behaves
// normally (a push is stored) but drops the connection instead of answering, { cut: true } behaves
// normally and drops the connection halfway through the answer's body.
import { createHash, randomBytes } from 'node:crypto';
import http from 'node:http';
import { performance } from 'node:perf_hooks';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

export const CLIENT_ID = 'yxffqg-gxprlc';
const AUTHORIZE_PAIRS = [
  'response_type',
  'client_id',
  'redirect_uri',
  'scope',
  'state',
  'code_challenge',
  'code_challenge_method',
];
const TOKEN_FIELDS = ['grant_type', 'client_id', 'code', 'redirect_uri', 'code_verifier'];
const BASE64URL_43 = /^[A-Za-z0-9_-]{43}$/;
const REDIRECT = /^http:\/\/127\.0\.0\.1:[1-9][0-9]{0,4}\/callback$/;
const SHARE_CREATE_KEYS = ['promptId', 'title', 'description', 'content', 'tags', 'expiresInDays'];
const SLUG_CHARS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';
const DAY_MS = 86_400_000;

const now = () => performance.timeOrigin + performance.now();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const base64url = (bytes) => Buffer.from(bytes).toString('base64url');

// application/x-www-form-urlencoded as the client must write it: letters, digits and *-._ kept, a
// space as "+", every other byte as "%" and two upper-case hex digits.
export function formEncode(text) {
  let out = '';
  for (const byte of Buffer.from(text, 'utf8')) {
    const c = String.fromCharCode(byte);
    if (/[A-Za-z0-9*\-._]/.test(c)) out += c;
    else if (c === ' ') out += '+';
    else out += `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;
  }
  return out;
}

function formDecode(text) {
  return decodeURIComponent(text.replace(/\+/g, ' '));
}

// The pairs of a form text; `problem` names the first one that is not in the client's encoding.
function readForm(raw, names) {
  const parts = raw === '' ? [] : raw.split('&');
  const got = parts.map((p) => p.slice(0, p.indexOf('=') < 0 ? p.length : p.indexOf('=')));
  if (got.join(',') !== names.join(',')) return { problem: `expected ${names.join(',')}, got ${got.join(',')}` };
  const values = {};
  for (const part of parts) {
    const eq = part.indexOf('=');
    const [name, value] = [part.slice(0, eq), part.slice(eq + 1)];
    let decoded;
    try {
      decoded = formDecode(value);
    } catch {
      return { problem: `${name} is not form-encoded` };
    }
    if (formEncode(decoded) !== value) return { problem: `${name} is encoded as ${value}` };
    values[name] = decoded;
  }
  return { values };
}

// `routes`: more routes, {"METHOD /path": [name, (record) => answer or promise of one]}.
export async function startAccountService({ routes = {} } = {}) {
  const requests = [];
  const problems = [];
  const scripts = new Map();
  const held = new Set();
  const codes = new Map();
  const refreshTokens = new Map(); // token → 'live' | 'retired'
  const tokenAccounts = new Map(); // refresh or access token → account id (null: `account`'s)
  const shares = new Map(); // slug → stored share, in the order made
  let serial = 0;

  const newSlug = () => {
    let slug;
    do slug = [...randomBytes(10)].map((b) => SLUG_CHARS[b % SLUG_CHARS.length]).join('');
    while (shares.has(slug));
    return slug;
  };
  const isExpired = (share) => share.expiresAt !== null && Date.parse(share.expiresAt) <= Date.now();

  const service = {
    account: { id: 'acct-1', email: 'ada@example.com', name: 'Ada Lovelace' },
    // Further accounts /api/me knows, by id (tokens of an unknown id answer it with no e-mail).
    accounts: {},
    // Lifetime of new access tokens, or `exp`: the claim's JSON text (null leaves the claim out).
    accessTtlSeconds: 3600,
    exp: undefined,
    // { error, description? }: the authorize page redirects with this error instead of a code.
    authorizeError: null,
    // The origin of share pages, where the links' `url` points.
    sharePageBase: 'https://vespra.holvik.com',
    requests,
    problems,

    // Answers for the next requests to a route: authorize, token, refresh, logout, me.
    script(route, ...answers) {
      scripts.set(route, [...(scripts.get(route) ?? []), ...answers]);
    },
    // Drops the answers still scripted for a route.
    unscript(route) {
      scripts.delete(route);
    },
    // Without an account id the token is of `account`, whichever that is when it is used.
    issueRefreshToken(accountId = null) {
      const token = `rt-${++serial}-${randomBytes(12).toString('base64url')}`;
      refreshTokens.set(token, 'live');
      tokenAccounts.set(token, accountId);
      return token;
    },
    // The account id a live access token belongs to, or undefined.
    accountOfBearer(authorization) {
      const bearer = /^Bearer (.+)$/.exec(authorization ?? '')?.[1];
      if (!bearer || refreshTokens.has(bearer) || !tokenAccounts.has(bearer)) return undefined;
      return tokenAccounts.get(bearer) ?? service.account.id;
    },
    refreshTokenState: (token) => refreshTokens.get(token) ?? 'unknown',
    liveRefreshTokens: () => [...refreshTokens].filter(([, s]) => s === 'live').map(([t]) => t),
    routeRequests: (route) => requests.filter((r) => r.route === route),
    // Stores a link of the account as the service would have made it; fields not given get
    // defaults (a new slug, no expiry, made and updated now). Returns the stored share.
    addShare(fields = {}) {
      const at = new Date().toISOString();
      const slug = fields.slug ?? newSlug();
      const share = {
        slug,
        url: `${service.sharePageBase}/p/${slug}`,
        promptId: 'prompt-1',
        title: 'Shared prompt',
        description: '',
        content: '',
        tags: [],
        createdAt: at,
        updatedAt: at,
        expiresAt: null,
        revoked: false,
        ...fields,
      };
      shares.set(slug, share);
      return share;
    },
    // Every link, turned off ones included, in the order made.
    shares: () => [...shares.values()],
    clearShares: () => shares.clear(),
    // Lets every held answer go (hang: with a 503; hold: as normal).
    release() {
      for (const finish of [...held]) finish();
    },
  };

  function accessToken(accountId) {
    const exp =
      service.exp === undefined ? String(Math.floor(Date.now() / 1000) + service.accessTtlSeconds) : service.exp;
    const claims = `{"sub":${JSON.stringify(accountId ?? service.account.id)},"jti":${++serial}${exp === null ? '' : `,"exp":${exp}`}}`;
    const token = `${base64url('{"alg":"none","typ":"JWT"}')}.${base64url(claims)}.`;
    tokenAccounts.set(token, accountId);
    return token;
  }

  function rotated(accountId = null) {
    return { accessToken: accessToken(accountId), refreshToken: service.issueRefreshToken(accountId) };
  }

  const json = (status, value) => ({ status, body: JSON.stringify(value), headers: { 'Content-Type': 'application/json' } });

  function authorize(record) {
    const { values, problem } = readForm(record.query ?? '', AUTHORIZE_PAIRS);
    const bad = (why) => {
      problems.push(`authorize: ${why}`);
      return { status: 400, body: why, headers: { 'Content-Type': 'text/plain' } };
    };
    if (problem) return bad(problem);
    if (values.response_type !== 'code') return bad('response_type');
    if (values.client_id !== CLIENT_ID) return bad('client_id');
    if (!REDIRECT.test(values.redirect_uri)) return bad('redirect_uri');
    if (values.scope !== 'openid profile email') return bad('scope');
    if (!BASE64URL_43.test(values.state)) return bad('state');
    if (!BASE64URL_43.test(values.code_challenge)) return bad('code_challenge');
    if (values.code_challenge_method !== 'S256') return bad('code_challenge_method');
    let query;
    if (service.authorizeError) {
      const { error, description } = service.authorizeError;
      query = `error=${formEncode(error)}`;
      if (description !== undefined) query += `&error_description=${formEncode(description)}`;
    } else {
      // A code with characters that need encoding on its way through the redirect and back.
      const code = `c+${++serial}/${randomBytes(6).toString('hex')}=`;
      codes.set(code, { challenge: values.code_challenge, redirect: values.redirect_uri, used: false });
      query = `code=${formEncode(code)}`;
    }
    return { status: 302, headers: { Location: `${values.redirect_uri}?${query}&state=${formEncode(values.state)}` } };
  }

  function token(record) {
    const refuse = (why) => {
      problems.push(`token: ${why}`);
      return json(400, { error: 'invalid_grant', error_description: why });
    };
    if (record.headers['content-type'] !== 'application/x-www-form-urlencoded') return refuse('content type');
    const { values, problem } = readForm(record.body, TOKEN_FIELDS);
    if (problem) return refuse(problem);
    if (values.grant_type !== 'authorization_code') return refuse('grant_type');
    if (values.client_id !== CLIENT_ID) return refuse('client_id');
    const grant = codes.get(values.code);
    if (!grant || grant.used) return refuse('unknown or used code');
    if (values.redirect_uri !== grant.redirect) return refuse('redirect_uri differs from the authorize request');
    if (!BASE64URL_43.test(values.code_verifier)) return refuse('code_verifier');
    const challenge = base64url(createHash('sha256').update(values.code_verifier, 'ascii').digest());
    if (challenge !== grant.challenge) return refuse('PKCE challenge does not match');
    grant.used = true;
    const pair = rotated();
    return json(200, {
      access_token: pair.accessToken,
      refresh_token: pair.refreshToken,
      token_type: 'Bearer',
      expires_in: service.accessTtlSeconds,
    });
  }

  function refresh(record) {
    let sent;
    try {
      sent = JSON.parse(record.body).refreshToken;
    } catch {
      sent = undefined;
    }
    if (record.headers['content-type'] !== 'application/json' || refreshTokens.get(sent) !== 'live')
      return json(401, { error: 'invalid_token' });
    refreshTokens.set(sent, 'retired');
    return json(200, rotated(tokenAccounts.get(sent)));
  }

  function logout(record) {
    try {
      const sent = JSON.parse(record.body).refreshToken;
      if (refreshTokens.get(sent) === 'live') refreshTokens.set(sent, 'retired');
    } catch {
      // An unreadable logout is answered like any other.
    }
    return { status: 204 };
  }

  function me(record) {
    const id = service.accountOfBearer(record.headers.authorization);
    if (id === undefined) return json(401, { error: 'invalid_token' });
    if (id === service.account.id) return json(200, service.account);
    return json(200, service.accounts[id] ?? { id, email: null, name: null });
  }

  const signedIn = (record) => service.accountOfBearer(record.headers.authorization) !== undefined;
  const unauthorized = () => json(401, { error: 'invalid_token' });
  const info = ({ slug, url, promptId, title, createdAt, updatedAt, expiresAt }) =>
    ({ slug, url, promptId, title, createdAt, updatedAt, expiresAt });

  // The create body as the client must write it: the six keys in order with their types.
  function readShareCreate(record) {
    if (record.headers['content-type'] !== 'application/json') return { problem: 'content type' };
    let body;
    try {
      body = JSON.parse(record.body);
    } catch {
      return { problem: 'body is not JSON' };
    }
    const keys = body && typeof body === 'object' && !Array.isArray(body) ? Object.keys(body) : [];
    if (keys.join(',') !== SHARE_CREATE_KEYS.join(',')) return { problem: `keys ${keys.join(',')}` };
    const texts = ['promptId', 'title', 'description', 'content'].every((k) => typeof body[k] === 'string');
    const tags = Array.isArray(body.tags) && body.tags.every((t) => typeof t === 'string');
    const days = body.expiresInDays === null || (Number.isInteger(body.expiresInDays) && body.expiresInDays >= 0);
    if (!texts || !tags || !days) return { problem: 'a key has the wrong type' };
    return { body };
  }

  function shareCreate(record) {
    if (!signedIn(record)) return unauthorized();
    const { body, problem } = readShareCreate(record);
    if (problem) {
      problems.push(`shareCreate: ${problem}`);
      return json(400, { error: 'invalid_request', error_description: problem });
    }
    const now = new Date();
    // The latest time a date can hold stands in for lifetimes beyond it.
    const expiresAt =
      body.expiresInDays === null
        ? null
        : new Date(Math.min(now.getTime() + body.expiresInDays * DAY_MS, 8.64e15)).toISOString();
    const text = { title: body.title, description: body.description, content: body.content, tags: body.tags };
    // A prompt with a live link keeps that link and gets the new text.
    const live = [...shares.values()].find((s) => s.promptId === body.promptId && !s.revoked && !isExpired(s));
    const share = live
      ? Object.assign(live, text, { updatedAt: now.toISOString(), expiresAt })
      : service.addShare({ promptId: body.promptId, ...text, createdAt: now.toISOString(), updatedAt: now.toISOString(), expiresAt });
    return json(live ? 200 : 201, info(share));
  }

  function shareList(record) {
    if (!signedIn(record)) return unauthorized();
    const listed = [...shares.values()].filter((s) => !s.revoked);
    listed.sort((a, b) => b.updatedAt.localeCompare(a.updatedAt));
    return json(200, listed.map(info));
  }

  function shareRevoke(record, slug) {
    if (!signedIn(record)) return unauthorized();
    const share = shares.get(slug);
    if (!share || share.revoked) return json(404, { error: 'not_found' });
    share.revoked = true;
    return { status: 204 };
  }

  function shareFetch(record, slug) {
    const share = shares.get(slug);
    if (!share) return json(404, { error: 'not_found' });
    if (share.revoked || isExpired(share)) return json(410, { error: 'gone' });
    const { title, description, content, tags, updatedAt, expiresAt } = share;
    return json(200, { slug, title, description, content, tags, updatedAt, expiresAt });
  }

  const ROUTES = {
    'GET /oauth/authorize': ['authorize', authorize],
    'POST /oauth/token': ['token', token],
    'POST /api/auth/refresh': ['refresh', refresh],
    'POST /api/auth/logout': ['logout', logout],
    'GET /api/me': ['me', me],
    'POST /api/shares': ['shareCreate', shareCreate],
    'GET /api/shares': ['shareList', shareList],
    ...routes,
  };
  // Routes whose path ends in a slug (any text up to the end of the path).
  const SLUG_ROUTES = [
    ['DELETE', '/api/shares/', 'shareRevoke', shareRevoke],
    ['GET', '/api/public/shares/', 'shareFetch', shareFetch],
  ];
  function routeOf(method, path) {
    const exact = ROUTES[`${method} ${path}`];
    if (exact) return exact;
    for (const [m, prefix, route, behave] of SLUG_ROUTES) {
      if (m === method && path.startsWith(prefix) && path.length > prefix.length)
        return [route, (record) => behave(record, safeDecode(path.slice(prefix.length)))];
    }
    return ['other', () => ({ status: 404 })];
  }

  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const [path, query] = splitTarget(req.url);
      const [route, behave] = routeOf(req.method, path);
      const record = {
        route,
        method: req.method,
        target: req.url,
        query,
        headers: req.headers,
        body: Buffer.concat(chunks).toString('utf8'),
        at: now(),
        answeredAt: null,
        serviceMs: null, // time the fake's own work took
      };
      requests.push(record);
      const answer = scripts.get(route)?.shift() ?? {};
      if (answer.delayMs) await sleep(answer.delayMs);
      if (answer.close) {
        req.socket.destroy();
        return;
      }
      if (answer.hang || answer.hold) {
        await new Promise((resolve) => {
          const finish = () => {
            held.delete(finish);
            resolve();
          };
          held.add(finish);
          res.on('close', finish);
        });
        if (answer.hang) {
          if (!res.destroyed) res.writeHead(503).end();
          return;
        }
      }
      const started = now();
      const out = answer.status !== undefined ? answer : await behave(record);
      record.serviceMs = now() - started;
      if (answer.closeAfter) {
        req.socket.destroy();
        return;
      }
      const body = Buffer.from(out.body ?? '');
      if (answer.cut) {
        res.writeHead(out.status, { ...out.headers, 'Content-Length': String(body.length) });
        res.write(body.subarray(0, body.length >> 1), () => req.socket.destroy());
        return;
      }
      res.writeHead(out.status, out.headers ?? {});
      record.answeredAt = now();
      res.end(body);
    });
  });
  server.keepAliveTimeout = 1000;
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  return Object.assign(service, {
    port,
    origin: `http://127.0.0.1:${port}`,
    close() {
      service.release();
      server.closeAllConnections();
      return new Promise((r) => server.close(r));
    },
  });
}

function safeDecode(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

function splitTarget(target) {
  const q = target.indexOf('?');
  return q < 0 ? [target, null] : [target.slice(0, q), target.slice(q + 1)];
}

// Run as a program: prints {"port": N}, then answers one JSON request per line of stdin
// ({id, op, ...}) with one line ({id, ok, value | error}); ends when stdin closes. `start` builds
// the service; `moreOps` adds operations of a service built on this one.
export async function serveStdio(start = startAccountService, moreOps = {}) {
  const service = await start();
  const write = (value) => process.stdout.write(`${JSON.stringify(value)}\n`);
  const ops = {
    script: ({ route, answers }) => service.script(route, ...answers),
    unscript: ({ route }) => service.unscript(route),
    set: ({ key, value }) => {
      service[key] = value;
    },
    issue_refresh_token: ({ account }) => service.issueRefreshToken(account ?? undefined),
    refresh_token_state: ({ token }) => service.refreshTokenState(token),
    requests: () => service.requests,
    add_share: ({ share }) => service.addShare(share),
    shares: () => service.shares(),
    problems: () => service.problems,
    release: () => service.release(),
    clear_requests: () => {
      service.requests.length = 0;
    },
    ...Object.fromEntries(Object.entries(moreOps).map(([name, op]) => [name, (message) => op(service, message)])),
  };
  write({ port: service.port });
  createInterface({ input: process.stdin }).on('line', (line) => {
    let id = null;
    try {
      const message = JSON.parse(line);
      id = message.id;
      write({ id, ok: true, value: ops[message.op](message) ?? null });
    } catch (error) {
      write({ id, ok: false, error: String(error?.stack ?? error) });
    }
  });
  process.stdin.on('end', () => service.close().then(() => process.exit(0)));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await serveStdio();
