import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { beforeEach, describe, expect, it } from 'vitest';
import { getSetting, openLibraryDb, setSetting } from '../db';
import { hostExecutable, setupHost } from '../test/host';
import { useToastStore } from '../toast';
import { DEFAULT_SELECTION, modelEntry } from './modelCatalog';
import {
  DEFAULT_OLLAMA_URL,
  INITIAL_MODEL_SETTINGS,
  runnableModels,
  settingsWritten,
  useModelSettingsStore,
} from './modelSettingsStore';
import { setSecret } from './secretsIpc';

// The keyring is shared by every test file of the run: this file owns the Anthropic and OpenAI
// entries (the settings view's tests use the Gemini one).

const store = () => useModelSettingsStore.getState();
const toastTexts = () => useToastStore.getState().toasts.map((t) => `${t.kind}: ${t.message}`);

async function sql(query: string, values: (string | number | null)[] = []) {
  return (await openLibraryDb()).select<Record<string, unknown>>(query, values);
}

async function settingsTable(): Promise<Record<string, string>> {
  const rows = await sql('SELECT key, value FROM settings ORDER BY key');
  return Object.fromEntries(rows.map((r) => [String(r.key), String(r.value)]));
}

/** Starts the page afresh: the store's first values, then `init` over what is stored. */
async function reload() {
  await settingsWritten();
  useModelSettingsStore.setState({ ...INITIAL_MODEL_SETTINGS });
  await store().init();
  await settingsWritten();
}

async function storedSecret(entry: string): Promise<string | null> {
  try {
    const { stdout } = await promisify(execFile)('secret-tool', ['lookup', 'service', 'com.holvik.vespra', 'account', entry]);
    return stdout;
  } catch {
    return null; // exits 1 when there is no such item
  }
}

describe.skipIf(!hostExecutable())('ModelSettingsStore against the real native side', () => {
  const host = setupHost();

  beforeEach(async () => {
    await settingsWritten();
    await (await openLibraryDb()).execute("DELETE FROM settings WHERE key <> 'onboarding'");
    await setSecret('claude_api_key', '');
    await setSecret('openai_api_key', '');
    useModelSettingsStore.setState({ ...INITIAL_MODEL_SETTINGS });
    useToastStore.setState({ toasts: [] });
  });

  it('first start: the built-in models, three selected, both settings written', async () => {
    await reload();
    expect(store().models).toHaveLength(9);
    expect(store().selectedKeys).toEqual(DEFAULT_SELECTION);
    expect(store()).toMatchObject({ endpoints: [], endpointKeys: {}, ollamaUrl: DEFAULT_OLLAMA_URL, params: {} });
    expect(store().keys).toEqual({ claude_api_key: false, openai_api_key: false, gemini_api_key: expect.any(Boolean) });
    const settings = await settingsTable();
    expect(settings.models).toBe(JSON.stringify(store().models));
    expect(settings.models.startsWith('[{"key":"claude:claude-haiku-5-5","id":"claude-haiku-5-5","name":"Claude Haiku 5.5","provider":"claude"},')).toBe(true);
    expect(settings.selectedModelKeys).toBe(JSON.stringify(DEFAULT_SELECTION));
    expect(toastTexts()).toEqual([]);
  });

  it('older selected ids: gpt-4o joins the list and alone is selected', async () => {
    await setSetting('selectedModelIds', '["gpt-4o","retired-model"]');
    await reload();
    expect(store().models.map((m) => m.name).slice(8)).toEqual(['Gemini 3.1 Pro (preview)', 'GPT-4o']);
    expect(store().selectedKeys).toEqual(['openai:gpt-4o']);
    expect((await settingsTable()).selectedModelIds).toBe('["gpt-4o","retired-model"]'); // never written or deleted
  });

  it.each([
    ['unreadable JSON', '[{"key":'],
    ['not a list', '{"key":"x"}'],
  ])('a models setting that is %s is rebuilt and both settings are overwritten', async (_, broken) => {
    await setSetting('models', broken);
    await setSetting('selectedModelKeys', '["custom:gone:x"]');
    await reload();
    expect(store().models).toHaveLength(9);
    expect(store().selectedKeys).toEqual(DEFAULT_SELECTION);
    expect(JSON.parse((await settingsTable()).selectedModelKeys)).toEqual(DEFAULT_SELECTION);
  });

  it('a stored empty list stays empty; stored selection, endpoints, parameters and address come back', async () => {
    await setSetting('models', '[]');
    await setSetting('runParams', '{"temperature":0.5,"system":"Be brief"}');
    await setSetting('ollamaUrl', 'http://127.0.0.1:9');
    await reload();
    expect(store()).toMatchObject({
      models: [],
      selectedKeys: [],
      params: { temperature: 0.5, system: 'Be brief' },
      ollamaUrl: 'http://127.0.0.1:9',
    });
  });

  it('moves older plain-text keys to the keychain and leaves no key bytes in the file or its log', async () => {
    const secret = 'sk-ant-LEGACY-7f3c9e1d2b';
    await setSecret('openai_api_key', 'kept-openai-key');
    await setSetting('claudeApiKey', `  ${secret}  \n`);
    await setSetting('openaiApiKey', '   ');
    // The key text sits both in the main file and in the log, as after any earlier session.
    await sql('PRAGMA wal_checkpoint(TRUNCATE)');
    await setSetting('unrelated', 'x');
    const files = [join(host().dataDir, 'vespra.db'), join(host().dataDir, 'vespra.db-wal')];
    const holding = async () => {
      const found: string[] = [];
      for (const f of files) if ((await readFile(f).catch(() => Buffer.alloc(0))).includes(secret)) found.push(f);
      return found;
    };
    expect(await holding()).toEqual(files);

    await reload();
    expect(store().keys).toMatchObject({ claude_api_key: true, openai_api_key: true });
    expect(await storedSecret('claude_api_key')).toBe(secret);
    expect(await storedSecret('openai_api_key')).toBe('kept-openai-key'); // the blank one wrote nothing
    const settings = await settingsTable();
    expect(Object.keys(settings).filter((k) => k.endsWith('ApiKey'))).toEqual([]);
    expect(settings.unrelated).toBe('x');
    expect(await holding()).toEqual([]);
    expect(toastTexts()).toEqual([]);
  });

  it('an older key setting holding nothing is deleted too', async () => {
    await setSetting('geminiApiKey', '');
    await reload();
    expect(Object.keys(await settingsTable()).filter((k) => k.endsWith('ApiKey'))).toEqual([]);
    expect(await storedSecret('gemini_api_key')).toBe(null);
  });

  it('eleven quick toggles, then a reload, give the last state', async () => {
    await reload();
    const keys = store().models.map((m) => m.key);
    const sequence = [0, 3, 0, 6, 1, 2, 1, 8, 3, 7, 0];
    for (const i of sequence) store().toggleModel(keys[i]);
    const last = [...store().selectedKeys];
    await reload();
    expect(store().selectedKeys).toEqual(last);
  });

  it('keeps the parameters and the Ollama address, a blank address being the default', async () => {
    await reload();
    store().setParams({ system: 'S', max_tokens: 256 });
    store().setOllamaUrl('  http://10.0.0.2:11434 ');
    store().setOllamaUrl('   ');
    expect(store().ollamaUrl).toBe(DEFAULT_OLLAMA_URL);
    await reload();
    expect(store().params).toEqual({ system: 'S', max_tokens: 256 });
    expect(await getSetting('ollamaUrl')).toBe(DEFAULT_OLLAMA_URL);
  });

  it('setApiKey trims and sends, and reports the native sentence unchanged', async () => {
    await reload();
    await store().setApiKey('claude', '  sk-ant-new \n');
    expect(store().hasKey('claude')).toBe(true);
    expect(await storedSecret('claude_api_key')).toBe('sk-ant-new');
    await store().setApiKey('claude', '   ');
    expect(store().hasKey('claude')).toBe(false);
    expect(store().hasKey('ollama')).toBe(false);
    await expect(store().setApiKey('ollama', 'x')).rejects.toThrow();
  });

  it('endpoints: saved, listed with their key flag, and removed with their models', async () => {
    await reload();
    const a = await store().saveEndpoint({ name: '  Local  ', base_url: ' http://127.0.0.1:1234/v1// ', apiKey: 'k1' });
    const b = await store().saveEndpoint({ name: '', base_url: 'http://127.0.0.1:5678', apiKey: '' });
    expect(store().endpoints).toEqual([
      { id: a, name: 'Local', base_url: 'http://127.0.0.1:1234/v1' },
      { id: b, name: 'http://127.0.0.1:5678', base_url: 'http://127.0.0.1:5678' },
    ]);
    expect(store().endpointKeys).toEqual({ [a]: true, [b]: false });

    // The name alone changes: the key stays. A new address without a key drops it.
    await store().saveEndpoint({ id: a, name: 'Renamed', base_url: 'http://127.0.0.1:1234/v1/', apiKey: null });
    expect(store().endpointKeys[a]).toBe(true);
    await store().saveEndpoint({ id: a, name: 'Renamed', base_url: 'http://127.0.0.1:4321/v1' });
    expect(store().endpointKeys[a]).toBe(false);
    expect(store().endpoints[0]).toEqual({ id: a, name: 'Renamed', base_url: 'http://127.0.0.1:4321/v1' });

    await expect(store().saveEndpoint({ name: 'x', base_url: 'ftp://nowhere' })).rejects.toEqual(expect.any(String));
    expect(store().endpoints).toHaveLength(2);

    const ma = modelEntry('custom', 'm', null, a);
    const mb = modelEntry('custom', 'm', null, b);
    store().addModels([ma, mb, ma]);
    store().toggleModel(ma.key);
    store().toggleModel(mb.key);
    expect(store().models.slice(-2)).toEqual([ma, mb]);

    await store().removeEndpoint(a);
    expect(store().endpoints.map((e) => e.id)).toEqual([b]);
    expect(store().models.some((m) => m.endpoint_id === a)).toBe(false);
    expect(store().selectedKeys).toContain(mb.key);
    expect(store().selectedKeys).not.toContain(ma.key);
    await reload();
    expect(store().endpoints.map((e) => e.id)).toEqual([b]);
    expect(store().models.at(-1)).toEqual(mb);
    expect(store().endpointKeys).toEqual({ [b]: false });
    await store().removeEndpoint(b);
  });

  it('runnableModels: ticked and available, in list order', async () => {
    await reload();
    const ollama = modelEntry('ollama', 'llama3');
    const orphan = modelEntry('custom', 'm', null, 'gone');
    const e = await store().saveEndpoint({ name: 'E', base_url: 'http://127.0.0.1:1' });
    const custom = modelEntry('custom', 'm', null, e);
    store().addModels([ollama, orphan, custom]);
    for (const m of [custom, orphan, ollama]) store().toggleModel(m.key);
    expect(runnableModels(store()).map((m) => m.key)).toEqual([ollama.key, custom.key]); // no Anthropic key yet
    await store().setApiKey('claude', 'sk-ant-x');
    expect(runnableModels(store()).map((m) => m.key)).toEqual(['claude:claude-haiku-5-5', ollama.key, custom.key]);
    await store().removeEndpoint(e);
  });
});
