import { create } from 'zustand';
import { anySetting, deleteSetting, getSetting, newId, setSetting } from '../db';
import { invoke } from '../ipc';
import { errorText, notify } from '../toast';
import { addUnique, migrateLegacyModels } from './modelCatalog';
import type { ModelConfig, ModelListEntry, Params } from './records';
import {
  customEndpointStatus,
  LEGACY_KEY_SETTINGS,
  migrateLegacyKeys,
  NO_KEYS,
  removeCustomEndpoint,
  SECRET_NAMES,
  secretStatus,
  setCustomEndpoint,
  setSecret,
  type KeyPresence,
} from './secretsIpc';
import { scrubLibraryFile } from './scrubLibraryFile';
import { createSettingsWriter } from './settingsWriter';

export const DEFAULT_OLLAMA_URL = 'http://localhost:11434';
export const KEY_MOVE_FAILED = 'Could not move your API keys to the keychain: ';

/** How the page lists a custom endpoint; its key stays in the credential store. */
export interface EndpointEntry {
  id: string;
  name: string;
  base_url: string;
}

export interface EndpointInput {
  /** Absent for a new endpoint. */
  id?: string;
  name: string;
  base_url: string;
  /** Absent keeps the stored key while the address stays the same. */
  apiKey?: string | null;
}

export interface ModelSettingsState {
  keys: KeyPresence;
  models: ModelConfig[];
  selectedKeys: string[];
  endpoints: EndpointEntry[];
  endpointKeys: Record<string, boolean>;
  ollamaUrl: string;
  params: Params;
}

export interface ModelSettingsStore extends ModelSettingsState {
  init(): Promise<void>;
  setApiKey(provider: string, value: string): Promise<void>;
  hasKey(provider: string): boolean;
  isAvailable(model: ModelConfig): boolean;
  toggleModel(key: string): void;
  addModels(models: readonly ModelConfig[]): void;
  removeModel(key: string): void;
  fetchModels(provider: string, endpointId?: string | null): Promise<ModelListEntry[]>;
  setOllamaUrl(text: string): void;
  saveEndpoint(input: EndpointInput): Promise<string>;
  removeEndpoint(id: string): Promise<void>;
  setParams(params: Params): void;
}

export const INITIAL_MODEL_SETTINGS: Readonly<ModelSettingsState> = Object.freeze({
  keys: { ...NO_KEYS },
  models: [],
  selectedKeys: [],
  endpoints: [],
  endpointKeys: {},
  ollamaUrl: DEFAULT_OLLAMA_URL,
  params: {},
});

const settingsWriter = createSettingsWriter(setSetting, (error) => notify.error(errorText(error)));

/** Resolves once every settings write started so far has ended. */
export const settingsWritten = (): Promise<void> => settingsWriter.settled();

const writeJson = (key: string, value: unknown) => settingsWriter.write(key, JSON.stringify(value));

const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);
const hasText = (v: Record<string, unknown>, ...fields: string[]) =>
  fields.every((f) => typeof v[f] === 'string');

// A setting of the wrong shape would break the views that read it; it counts as missing.
const SHAPES = {
  models: (v: unknown) => Array.isArray(v) && v.every((m) => isObject(m) && hasText(m, 'key', 'id', 'name', 'provider')),
  selectedModelKeys: (v: unknown) => Array.isArray(v) && v.every((k) => typeof k === 'string'),
  selectedModelIds: (v: unknown) => Array.isArray(v),
  customEndpoints: (v: unknown) => Array.isArray(v) && v.every((e) => isObject(e) && hasText(e, 'id', 'name', 'base_url')),
  runParams: isObject,
} as const;

/** The parsed setting, or undefined when it is missing, empty, unreadable or of the wrong shape. */
export async function readJsonSetting<T>(key: keyof typeof SHAPES): Promise<T | undefined> {
  const text = await getSetting(key);
  if (text.trim() === '') return undefined;
  try {
    const value: unknown = JSON.parse(text);
    return SHAPES[key](value) ? (value as T) : undefined;
  } catch {
    return undefined;
  }
}

// Moves the older plain-text keys; when any such setting held text, the file is rewritten so that
// none of it stays in freed pages or the log.
async function moveLegacyKeys(): Promise<void> {
  // Nearly always there are none: one read then instead of a read and a delete for each, which
  // would hold up the library's first load.
  if (!(await anySetting(LEGACY_KEY_SETTINGS.map(([, setting]) => setting)))) return;
  let deletedText = false;
  const held = new Map<string, string>();
  try {
    await migrateLegacyKeys({
      getSetting: async (key) => {
        const value = await getSetting(key);
        held.set(key, value);
        return value;
      },
      deleteSetting: async (key) => {
        await deleteSetting(key);
        if (held.get(key)) deletedText = true;
      },
      setSecret,
    });
  } finally {
    if (deletedText) await scrubLibraryFile();
  }
}

async function readKeys(): Promise<KeyPresence> {
  try {
    return { ...NO_KEYS, ...(await secretStatus()) };
  } catch (error) {
    notify.error(errorText(error));
    return { ...NO_KEYS };
  }
}

async function readEndpointKeys(ids: readonly string[]): Promise<Record<string, boolean>> {
  if (ids.length === 0) return {};
  try {
    return await customEndpointStatus(ids);
  } catch {
    return {};
  }
}

/** The models one run may use now: ticked and available, in list order. */
export function runnableModels(store: ModelSettingsStore): ModelConfig[] {
  return store.models.filter((m) => store.selectedKeys.includes(m.key) && store.isAvailable(m));
}

export const useModelSettingsStore = create<ModelSettingsStore>()((set, get) => ({
  ...INITIAL_MODEL_SETTINGS,
  keys: { ...NO_KEYS },

  async init() {
    try {
      await moveLegacyKeys();
    } catch (error) {
      notify.error(KEY_MOVE_FAILED + errorText(error));
    }
    const [keys, storedModels, storedSelection, legacyIds, storedEndpoints, storedParams, storedUrl] =
      await Promise.all([
        readKeys(),
        readJsonSetting<ModelConfig[]>('models'),
        readJsonSetting<string[]>('selectedModelKeys'),
        readJsonSetting<unknown[]>('selectedModelIds'),
        readJsonSetting<EndpointEntry[]>('customEndpoints'),
        readJsonSetting<Params>('runParams'),
        getSetting('ollamaUrl'),
      ]);

    let models: ModelConfig[];
    let selectedKeys: string[];
    if (storedModels === undefined) {
      ({ models, selectedKeys } = migrateLegacyModels(legacyIds));
      writeJson('models', models);
      writeJson('selectedModelKeys', selectedKeys);
    } else {
      models = storedModels;
      selectedKeys = storedSelection ?? [];
    }
    const endpoints = storedEndpoints ?? [];
    const endpointKeys = await readEndpointKeys(endpoints.map((e) => e.id));
    set({
      keys,
      models,
      selectedKeys,
      endpoints,
      endpointKeys,
      ollamaUrl: storedUrl || DEFAULT_OLLAMA_URL,
      params: storedParams ?? {},
    });
  },

  async setApiKey(provider, value) {
    const name = SECRET_NAMES[provider];
    if (!name) throw new Error(`${provider} has no API key.`);
    const trimmed = value.trim();
    await setSecret(name, trimmed);
    set((s) => ({ keys: { ...s.keys, [name]: trimmed !== '' } }));
  },

  hasKey(provider) {
    const name = Object.hasOwn(SECRET_NAMES, provider) ? SECRET_NAMES[provider] : undefined;
    return name ? get().keys[name] === true : false;
  },

  isAvailable(model) {
    if (model.provider === 'ollama') return true;
    if (model.provider === 'custom') return get().endpoints.some((e) => e.id === model.endpoint_id);
    return get().hasKey(model.provider);
  },

  toggleModel(key) {
    const { selectedKeys } = get();
    const next = selectedKeys.includes(key) ? selectedKeys.filter((k) => k !== key) : [...selectedKeys, key];
    set({ selectedKeys: next });
    writeJson('selectedModelKeys', next);
  },

  addModels(added) {
    const models = added.reduce<ModelConfig[]>((list, m) => addUnique(list, m), get().models);
    set({ models });
    writeJson('models', models);
  },

  removeModel(key) {
    const models = get().models.filter((m) => m.key !== key);
    const selectedKeys = get().selectedKeys.filter((k) => k !== key);
    set({ models, selectedKeys });
    writeJson('models', models);
    writeJson('selectedModelKeys', selectedKeys);
  },

  fetchModels(provider, endpointId) {
    return invoke<ModelListEntry[]>('list_models', {
      provider,
      endpointId: endpointId ?? null,
      ollamaUrl: get().ollamaUrl,
    });
  },

  setOllamaUrl(text) {
    const ollamaUrl = text.trim() || DEFAULT_OLLAMA_URL;
    set({ ollamaUrl });
    settingsWriter.write('ollamaUrl', ollamaUrl);
  },

  async saveEndpoint({ id: given, name, base_url, apiKey }) {
    const id = given ?? newId();
    const address = base_url.trim().replace(/\/+$/, '');
    const trimmedName = name.trim();
    await setCustomEndpoint(id, trimmedName, address, apiKey);
    const entry: EndpointEntry = { id, name: trimmedName || address, base_url: address };
    let hasKey = false;
    try {
      hasKey = (await customEndpointStatus([id]))[id] === true;
    } catch {
      // counts as no key
    }
    const current = get().endpoints;
    const endpoints = current.some((e) => e.id === id)
      ? current.map((e) => (e.id === id ? entry : e))
      : [...current, entry];
    set((s) => ({ endpoints, endpointKeys: { ...s.endpointKeys, [id]: hasKey } }));
    writeJson('customEndpoints', endpoints);
    return id;
  },

  async removeEndpoint(id) {
    await removeCustomEndpoint(id);
    const { endpoints, models, selectedKeys } = get();
    const gone = new Set(models.filter((m) => m.endpoint_id === id).map((m) => m.key));
    const next = {
      endpoints: endpoints.filter((e) => e.id !== id),
      models: models.filter((m) => m.endpoint_id !== id),
      selectedKeys: selectedKeys.filter((k) => !gone.has(k)),
    };
    set(next);
    writeJson('customEndpoints', next.endpoints);
    writeJson('models', next.models);
    writeJson('selectedModelKeys', next.selectedKeys);
  },

  setParams(params) {
    set({ params });
    writeJson('runParams', params);
  },
}));
