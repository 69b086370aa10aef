// A small W3C WebDriver client: just the commands these tests use, no dependencies.

// The key every element reference is stored under.
const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(
      `${method} ${path}: ${status} ${value?.error ?? ''} ${value?.message ?? JSON.stringify(value)}`.trim(),
    );
    this.status = status;
    this.error = value?.error;
  }
}

// Sends one WebDriver request; resolves to the answer's "value".
export async function request(base, method, path, body, { timeoutMs = 60_000 } = {}) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? undefined : { 'Content-Type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const text = await response.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    throw new WebDriverError(method, path, response.status, { message: text });
  }
  if (!response.ok) throw new WebDriverError(method, path, response.status, json.value);
  return json.value;
}

export class Element {
  constructor(session, id) {
    this.session = session;
    this.id = id;
  }
  toJSON() {
    return { [ELEMENT_KEY]: this.id };
  }
  #call(method, suffix, body) {
    return this.session.call(method, `/element/${this.id}${suffix}`, body);
  }
  text() {
    return this.#call('GET', '/text');
  }
  attribute(name) {
    return this.#call('GET', `/attribute/${encodeURIComponent(name)}`);
  }
  property(name) {
    return this.#call('GET', `/property/${encodeURIComponent(name)}`);
  }
  click() {
    return this.#call('POST', '/click', {});
  }
  clear() {
    return this.#call('POST', '/clear', {});
  }
  sendKeys(text) {
    return this.#call('POST', '/value', { text });
  }
  async findAll(css) {
    const found = await this.#call('POST', '/elements', { using: 'css selector', value: css });
    return found.map((e) => new Element(this.session, e[ELEMENT_KEY]));
  }
}

// Turns element references in a script's result back into Elements.
function revive(session, value) {
  if (Array.isArray(value)) return value.map((v) => revive(session, v));
  if (value && typeof value === 'object') {
    if (typeof value[ELEMENT_KEY] === 'string') return new Element(session, value[ELEMENT_KEY]);
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, revive(session, v)]));
  }
  return value;
}

export class Session {
  constructor(base, id, capabilities) {
    this.base = base;
    this.id = id;
    this.capabilities = capabilities;
  }

  static async create(base, capabilities, options) {
    const value = await request(
      base,
      'POST',
      '/session',
      { capabilities: { alwaysMatch: capabilities } },
      options,
    );
    return new Session(base, value.sessionId, value.capabilities);
  }

  call(method, path, body, options) {
    return request(this.base, method, `/session/${this.id}${path}`, body, options);
  }

  navigate(url) {
    return this.call('POST', '/url', { url });
  }
  url() {
    return this.call('GET', '/url');
  }
  title() {
    return this.call('GET', '/title');
  }
  async execute(script, ...args) {
    return revive(this, await this.call('POST', '/execute/sync', { script, args }));
  }
  // The script gets its arguments, then a callback to call with the result as the last one.
  async executeAsync(script, ...args) {
    return revive(this, await this.call('POST', '/execute/async', { script, args }));
  }
  setTimeouts(timeouts) {
    return this.call('POST', '/timeouts', timeouts);
  }
  async find(css) {
    const found = await this.call('POST', '/element', { using: 'css selector', value: css });
    return new Element(this, found[ELEMENT_KEY]);
  }
  async findAll(css) {
    const found = await this.call('POST', '/elements', { using: 'css selector', value: css });
    return found.map((e) => new Element(this, e[ELEMENT_KEY]));
  }
  // Keys go to the focused element; WebDriver's special keys are the \uE000 range.
  sendKeys(text) {
    const actions = [...text].flatMap((value) => [
      { type: 'keyDown', value },
      { type: 'keyUp', value },
    ]);
    return this.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }
  // A page that is not painting can keep WebKit's answer waiting for a long time.
  async screenshot({ timeoutMs = 10_000 } = {}) {
    return Buffer.from(await this.call('GET', '/screenshot', undefined, { timeoutMs }), 'base64');
  }
  windowRect() {
    return this.call('GET', '/window/rect');
  }
  setWindowRect(rect) {
    return this.call('POST', '/window/rect', rect);
  }
  delete() {
    return request(this.base, 'DELETE', `/session/${this.id}`);
  }
}
