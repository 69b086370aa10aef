// The key and endpoint commands of the settings page, called the way the page calls them, against
// the real keyring of this file's private session. Every answer is also checked for the keys
// sent: the page may learn that a key is present, never the key itself.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { useApp } from './lib/fixture.mjs';
import { post } from './lib/page.mjs';

const KEYS = ['sk-ant-e2e-7f3a91', 'sk-oa-e2e-c04d5e', 'gm-e2e-99b1x2', 'ck-e2e-5d6e7f', 'ck-e2e-other-1a2b'];
const ID = '3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b';
const ID2 = 'ep-2';

// The stored value of an entry as another program sees it, or null when there is none.
function stored(entry) {
  try {
    return execFileSync('secret-tool', ['lookup', 'service', 'com.holvik.vespra', 'account', entry], {
      encoding: 'utf8',
    });
  } catch (e) {
    if (e.status === 1 && !e.stderr?.length) return null;
    throw e;
  }
}

// Writes an entry as another program would, bypassing the commands.
function storeRaw(entry, value) {
  execFileSync(
    'secret-tool',
    ['store', '--label=written by another tool', 'service', 'com.holvik.vespra', 'account', entry],
    { input: value },
  );
}

describe('keys and custom endpoints', () => {
  const ctx = useApp({ name: 'keys' });

  // The command's envelope, after checking that no key appears anywhere in it.
  async function call(cmd, args = {}) {
    const envelope = await post(ctx.app.session, { cmd, args });
    const text = JSON.stringify(envelope);
    for (const key of KEYS) assert.ok(!text.includes(key), `${cmd} answered with a key: ${text}`);
    return envelope;
  }
  const ok = (value) => ({ ok: true, value });
  const error = (sentence) => ({ ok: false, error: sentence });
  const status = (claude, openai, gemini) =>
    ok({ claude_api_key: claude, openai_api_key: openai, gemini_api_key: gemini });

  it('saves provider keys trimmed and reports only that they are present', async () => {
    assert.deepEqual(await call('secret_status'), status(false, false, false));

    assert.deepEqual(
      await call('secret_set', { name: 'claude_api_key', value: `  ${KEYS[0]}\t\n` }),
      ok(null),
    );
    assert.deepEqual(await call('secret_set', { name: 'gemini_api_key', value: KEYS[2] }), ok(null));
    assert.equal(stored('claude_api_key'), KEYS[0]);
    assert.equal(stored('gemini_api_key'), KEYS[2]);
    assert.deepEqual(await call('secret_status'), status(true, false, true));

    // Saving again replaces the key; an all-blank value deletes it, also when there is none.
    assert.deepEqual(await call('secret_set', { name: 'openai_api_key', value: KEYS[1] }), ok(null));
    assert.deepEqual(await call('secret_set', { name: 'claude_api_key', value: ' \u00a0\n' }), ok(null));
    assert.deepEqual(await call('secret_set', { name: 'claude_api_key', value: '' }), ok(null));
    assert.equal(stored('claude_api_key'), null);
    assert.deepEqual(await call('secret_status'), status(false, true, true));

    // An entry that holds the empty text counts as absent; one written with blanks is present.
    assert.deepEqual(await call('secret_set', { name: 'gemini_api_key', value: '' }), ok(null));
    storeRaw('gemini_api_key', '');
    storeRaw('claude_api_key', ` ${KEYS[0]} `);
    assert.deepEqual(await call('secret_status'), status(true, true, false));
  });

  it('names an unknown secret and leaves the store alone', async () => {
    for (const name of ['x', 'Claude_api_key', 'holvik_refresh_token', `custom_endpoint:${ID}`, '']) {
      assert.deepEqual(
        await call('secret_set', { name, value: KEYS[0] }),
        error(`Unknown secret "${name}"`),
        name,
      );
    }
    assert.equal(stored('x'), null);
    assert.equal(stored('holvik_refresh_token'), null);
    assert.equal(stored(`custom_endpoint:${ID}`), null);
  });

  it('saves an endpoint trimmed, keeps its key only for the same address, and reports it', async () => {
    assert.deepEqual(await call('custom_endpoint_status', { ids: [] }), ok({}));
    assert.deepEqual(
      await call('custom_endpoint_set', {
        id: ID,
        name: ' Local LLM ',
        baseUrl: '  http://127.0.0.1:8080/v1// ',
        apiKey: ` ${KEYS[3]}\n`,
      }),
      ok(null),
    );
    assert.equal(
      stored(`custom_endpoint:${ID}`),
      `{"name":"Local LLM","base_url":"http://127.0.0.1:8080/v1","api_key":"${KEYS[3]}"}`,
    );
    assert.deepEqual(
      await call('custom_endpoint_status', { ids: [ID, ID2, ID] }),
      ok({ [ID]: true, [ID2]: false }),
    );

    // No key given, the same address typed with a slash: the key stays.
    assert.deepEqual(
      await call('custom_endpoint_set', { id: ID, name: 'Renamed', baseUrl: 'http://127.0.0.1:8080/v1/' }),
      ok(null),
    );
    assert.deepEqual(await call('custom_endpoint_status', { ids: [ID] }), ok({ [ID]: true }));
    // No key given (null), another address: the key is dropped rather than sent elsewhere.
    assert.deepEqual(
      await call('custom_endpoint_set', {
        id: ID,
        name: 'Renamed',
        baseUrl: 'http://127.0.0.1:9090/v1',
        apiKey: null,
      }),
      ok(null),
    );
    assert.equal(
      stored(`custom_endpoint:${ID}`),
      '{"name":"Renamed","base_url":"http://127.0.0.1:9090/v1","api_key":""}',
    );
    assert.deepEqual(await call('custom_endpoint_status', { ids: [ID] }), ok({ [ID]: false }));

    // A second endpoint with a key, then an all-blank key over it: no key.
    assert.deepEqual(
      await call('custom_endpoint_set', {
        id: ID2,
        name: '',
        baseUrl: 'https://gw.example',
        apiKey: KEYS[4],
      }),
      ok(null),
    );
    assert.deepEqual(
      await call('custom_endpoint_status', { ids: [ID2, ID] }),
      ok({ [ID2]: true, [ID]: false }),
    );
    assert.deepEqual(
      await call('custom_endpoint_set', { id: ID2, name: '', baseUrl: 'https://gw.example', apiKey: ' \t' }),
      ok(null),
    );
    assert.deepEqual(await call('custom_endpoint_status', { ids: [ID2] }), ok({ [ID2]: false }));
  });

  it('refuses bad addresses and ids with their sentences and writes nothing', async () => {
    const id = 'ep-refused';
    const cases = [
      [{ baseUrl: ' localhost:8080 ' }, '"localhost:8080" must be an http:// or https:// URL'],
      [{ baseUrl: '127.0.0.1:8080' }, '"127.0.0.1:8080" is not a valid URL'],
      [{ baseUrl: 'ftp://files.example' }, '"ftp://files.example" must be an http:// or https:// URL'],
      [{ baseUrl: 'http://gw.example/v1?' }, '"http://gw.example/v1?" must not have a query or fragment'],
      [{ baseUrl: 'https://gw.example/#top' }, '"https://gw.example/#top" must not have a query or fragment'],
      [{ baseUrl: 'http://' }, '"http://" is not a valid URL'],
      [{ baseUrl: 'http://exa mple.com' }, '"http://exa mple.com" is not a valid URL'],
      [{ id: 'has_underscore' }, '"has_underscore" is not a valid endpoint id'],
      [{ id: 'a b' }, '"a b" is not a valid endpoint id'],
      [{ id: '' }, '"" is not a valid endpoint id'],
      [{ id: 'x'.repeat(65) }, `"${'x'.repeat(65)}" is not a valid endpoint id`],
      // The address is checked first.
      [{ id: 'bad id', baseUrl: 'nope' }, '"nope" is not a valid URL'],
    ];
    for (const [change, sentence] of cases) {
      const args = { id, name: 'N', baseUrl: 'http://127.0.0.1:8080', apiKey: KEYS[3], ...change };
      assert.deepEqual(await call('custom_endpoint_set', args), error(sentence), JSON.stringify(change));
    }
    assert.equal(stored(`custom_endpoint:${id}`), null);
    assert.deepEqual(await call('custom_endpoint_status', { ids: [id] }), ok({ [id]: false }));

    // 64 characters is the longest id.
    const longest = 'A-9'.repeat(21) + 'z';
    assert.deepEqual(
      await call('custom_endpoint_set', { id: longest, name: '', baseUrl: 'http://h', apiKey: KEYS[3] }),
      ok(null),
    );
    assert.deepEqual(await call('custom_endpoint_status', { ids: [longest] }), ok({ [longest]: true }));
    assert.deepEqual(await call('custom_endpoint_remove', { id: longest }), ok(null));

    for (const cmd of ['custom_endpoint_remove', 'custom_endpoint_status']) {
      const args = cmd === 'custom_endpoint_remove' ? { id: 'no/slash' } : { ids: [ID, 'no/slash'] };
      assert.deepEqual(await call(cmd, args), error('"no/slash" is not a valid endpoint id'), cmd);
    }
  });

  it('reports an unreadable record until it is saved again with a key, and removes it', async () => {
    const id = 'ep-unreadable';
    const unreadable = 'A custom endpoint in the keychain is unreadable; save it again in Settings';
    storeRaw(`custom_endpoint:${id}`, '{"name":"N","api_key":"' + KEYS[3] + '"}');
    assert.deepEqual(await call('custom_endpoint_status', { ids: [ID, id] }), error(unreadable));
    assert.deepEqual(
      await call('custom_endpoint_set', { id, name: 'N', baseUrl: 'http://127.0.0.1:8080' }),
      error(unreadable),
    );
    assert.deepEqual(
      await call('custom_endpoint_set', { id, name: 'N', baseUrl: 'http://127.0.0.1:8080', apiKey: KEYS[4] }),
      ok(null),
    );
    assert.deepEqual(await call('custom_endpoint_status', { ids: [id] }), ok({ [id]: true }));

    // Removal never reads the record; removing twice succeeds both times.
    storeRaw(`custom_endpoint:${id}`, 'not json');
    assert.deepEqual(await call('custom_endpoint_remove', { id }), ok(null));
    assert.deepEqual(await call('custom_endpoint_remove', { id }), ok(null));
    assert.equal(stored(`custom_endpoint:${id}`), null);
    assert.deepEqual(await call('custom_endpoint_status', { ids: [id] }), ok({ [id]: false }));
  });
});
