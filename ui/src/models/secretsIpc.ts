import { invoke } from '../ipc';

export type SecretName = 'claude_api_key' | 'openai_api_key' | 'gemini_api_key';
export type KeyPresence = Record<SecretName, boolean>;

/** Provider to its credential entry; Ollama and custom endpoints have none. */
export const SECRET_NAMES: Readonly<Record<string, SecretName>> = {
  claude: 'claude_api_key',
  openai: 'openai_api_key',
  gemini: 'gemini_api_key',
};

export const NO_KEYS: Readonly<KeyPresence> = {
  claude_api_key: false,
  openai_api_key: false,
  gemini_api_key: false,
};

/** The older plain-text key settings, each with the entry it moves to. */
export const LEGACY_KEY_SETTINGS: ReadonlyArray<readonly [SecretName, string]> = [
  ['claude_api_key', 'claudeApiKey'],
  ['openai_api_key', 'openaiApiKey'],
  ['gemini_api_key', 'geminiApiKey'],
];

export function setSecret(name: string, value: string): Promise<null> {
  return invoke<null>('secret_set', { name, value });
}

export function secretStatus(): Promise<KeyPresence> {
  return invoke<KeyPresence>('secret_status');
}

/** `key` absent (undefined or null) keeps the stored key when the address stays the same. */
export function setCustomEndpoint(id: string, name: string, baseUrl: string, key?: string | null): Promise<null> {
  return invoke<null>('custom_endpoint_set', { id, name, baseUrl, apiKey: key ?? null });
}

export function removeCustomEndpoint(id: string): Promise<null> {
  return invoke<null>('custom_endpoint_remove', { id });
}

export function customEndpointStatus(ids: readonly string[]): Promise<Record<string, boolean>> {
  return invoke<Record<string, boolean>>('custom_endpoint_status', { ids: [...ids] });
}

export interface LegacyKeyDeps {
  getSetting(key: string): Promise<string>;
  deleteSetting(key: string): Promise<void>;
  setSecret(name: string, value: string): Promise<unknown>;
}

/**
 * Moves the older plain-text keys into the credential store and deletes their settings; resolves
 * to the entries written. A failure stops at once: what is left moves at the next start, and a
 * key that could not be stored keeps its setting.
 */
export async function migrateLegacyKeys(deps: LegacyKeyDeps): Promise<SecretName[]> {
  const moved: SecretName[] = [];
  for (const [name, setting] of LEGACY_KEY_SETTINGS) {
    const value = (await deps.getSetting(setting)).trim();
    if (value !== '') {
      await deps.setSecret(name, value);
      moved.push(name);
    }
    await deps.deleteSetting(setting);
  }
  return moved;
}

export const SecretsIpc = {
  setSecret,
  secretStatus,
  setCustomEndpoint,
  removeCustomEndpoint,
  customEndpointStatus,
  migrateLegacyKeys,
};
