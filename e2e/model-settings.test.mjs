// The key, endpoint and model sections of Settings in the real window, against the fake
// provider's model lists and this file's private keyring; what they store comes back after a
// restart, and no key reaches the library file.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, waitForPage } from './lib/app.mjs';
import { useApp } from './lib/fixture.mjs';
import { sqlSelect } from './lib/in-page.mjs';
import { openPage, typeInto } from './lib/runner-setup.mjs';
import { startSseFake } from './lib/sse-fake.mjs';
import { button, waitForToast } from './lib/ui.mjs';
import { waitFor } from './lib/wait.mjs';

const KEY = 'sk-ant-e2e-settings-4c1d';

// The model settings section titled `title`, by its heading.
const sectionOf = (session, title) =>
  session.execute(
    `return [...document.querySelectorAll('.settings-models')].find((s) => s.querySelector('h3')?.textContent === arguments[0]) ?? null`,
    title,
  );
const modelNames = (session, title) =>
  session.execute(
    `const s = [...document.querySelectorAll('.settings-models')].find((s) => s.querySelector('h3')?.textContent === arguments[0]);
    return s ? [...s.querySelectorAll('.settings-model')].map((m) => [m.querySelector('.settings-model-name').textContent, m.querySelector('input').checked]) : null;`,
    title,
  );

async function clickIn(session, scope, text) {
  const found = await session.execute(
    `return [...arguments[0].querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[1]) ?? null`,
    scope,
    text,
  );
  if (!found) throw new Error(`No button "${text}".`);
  await found.click();
}

describe('model settings', () => {
  const ctx = useApp({ name: 'model-settings' });
  let fake;

  before(async () => {
    fake = await startSseFake(() => null, { models: ['alpha-chat', 'beta-large', 'text-embed'] });
    await openPage(ctx.app.session, 'Settings', 'settings');
  });
  after(() => fake?.close());

  it('adds an endpoint and the Ollama address, browses both lists and adds models', async () => {
    const { session } = ctx.app;
    await (await button(session, '+ Add custom endpoint')).click();
    await typeInto(session, '.settings-endpoint-form input[aria-label="Name"]', 'Fake endpoint');
    await typeInto(session, '.settings-endpoint-form input[aria-label="Base URL"]', `${fake.origin}/`);
    await (await button(session, 'Add endpoint')).click();
    await waitForToast(session, (m) => m === 'Endpoint added');
    assert.equal(
      await session.execute('return document.querySelector(".settings-endpoint-meta").textContent'),
      `${fake.origin} · no key`,
    );

    const ollama = await typeInto(session, 'input[placeholder="http://localhost:11434"]', fake.origin);
    await (await session.execute('return arguments[0].closest(".settings-key-row").querySelector("button")', ollama)).click();
    await waitForToast(session, (m) => m === 'Ollama URL saved');

    const custom = await sectionOf(session, 'Fake endpoint');
    await clickIn(session, custom, 'Browse models');
    const filter = await waitFor(() => session.execute('return arguments[0].querySelector("input[placeholder=\'Filter 3 models\']")', custom), {
      what: 'the endpoint list',
    });
    await filter.sendKeys('ALPHA');
    await clickIn(session, await session.execute('return arguments[0].querySelector(".settings-browser-entry")', custom), 'Add');
    await clickIn(session, custom, 'Close');

    const local = await sectionOf(session, 'Ollama');
    await clickIn(session, local, 'Browse models');
    await waitFor(() => session.execute('return !!arguments[0].querySelector(".settings-browser")', local), { what: 'the Ollama list' });
    const beta = await session.execute(
      `return [...arguments[0].querySelectorAll('.settings-browser-entry')].find((e) => e.textContent.startsWith('beta-large'))`,
      local,
    );
    await clickIn(session, beta, 'Add');
    const byId = await session.execute('return arguments[0].querySelector("input[placeholder=\'Add a model by id\']")', local);
    await byId.sendKeys('typed-model\uE007');
    await (await session.execute('return arguments[0].querySelector(".settings-model input")', local)).click();

    assert.deepEqual(await modelNames(session, 'Fake endpoint'), [['alpha-chat', false]]);
    assert.deepEqual(await modelNames(session, 'Ollama'), [
      ['beta-large', true],
      ['typed-model', false],
    ]);
    assert.deepEqual(
      fake.requests.filter((r) => r.method === 'GET').map((r) => r.url),
      ['/models', '/api/tags'],
    );
  });

  it('keeps a key in the keychain only, and says it is there', async () => {
    const { session } = ctx.app;
    await typeInto(session, '.settings-key-row input[type="password"]', `  ${KEY} `);
    await (await session.execute('return document.querySelector(".settings-key-row button")')).click();
    await waitForToast(session, (m) => m === 'Anthropic key saved to your keychain');
    const row = await session.execute('return document.querySelector(".settings-key-row").textContent');
    assert.match(row, /✓ Saved in your OS keychain/);
    assert.equal(
      execFileSync('secret-tool', ['lookup', 'service', 'com.holvik.vespra', 'account', 'claude_api_key'], { encoding: 'utf8' }),
      KEY,
    );
    const claude = await sectionOf(session, 'Claude');
    assert.equal(await session.execute('return arguments[0].querySelector("button").disabled', claude), false);
    await session.execute('document.querySelector(".settings-key-grid").closest("section").scrollIntoView()');
    await ctx.app.screenshot('model-settings');
    const settings = await sqlSelect(session, 'SELECT key, value FROM settings');
    assert.ok(!JSON.stringify(settings).includes(KEY));
    const dataDir = join(process.env.XDG_DATA_HOME, 'com.holvik.vespra');
    for (const file of ['vespra.db', 'vespra.db-wal']) {
      let bytes = Buffer.alloc(0);
      try {
        bytes = readFileSync(join(dataDir, file));
      } catch {}
      assert.ok(!bytes.includes(KEY), `${file} holds the key`);
    }
  });

  it('brings everything back after a restart', async () => {
    await ctx.app.requestClose();
    assert.equal(await ctx.app.waitExit(), 0);
    const app = await launchApp({ name: 'model-settings-again' });
    try {
      await waitForPage(app.session);
      await openPage(app.session, 'Settings', 'settings');
      await waitFor(async () => (await modelNames(app.session, 'Ollama'))?.length === 2, { what: 'the Ollama models' });
      assert.deepEqual(await modelNames(app.session, 'Ollama'), [
        ['beta-large', true],
        ['typed-model', false],
      ]);
      assert.deepEqual(await modelNames(app.session, 'Fake endpoint'), [['alpha-chat', false]]);
      assert.equal(await app.session.execute('return document.querySelector("input[placeholder=\'http://localhost:11434\']").value'), fake.origin);
      assert.match(await app.session.execute('return document.querySelector(".settings-key-row").textContent'), /✓ Saved/);
    } finally {
      await app.quit();
    }
  });
});
