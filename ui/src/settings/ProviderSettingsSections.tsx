import { useModelSettingsStore } from '../models/modelSettingsStore';
import { PROVIDER_LABELS } from '../models/prices';
import { SECRET_NAMES } from '../models/secretsIpc';
import { ApiKeyRow } from './ApiKeyRow';
import { EndpointSection } from './EndpointSection';
import { ModelListSection } from './ModelListSection';
import { OllamaUrlRow } from './OllamaUrlRow';
import { SettingsSection } from './SettingsSection';
import './ProviderSettings.css';

const KEY_ROWS = [
  { label: 'Anthropic', provider: 'claude', placeholder: 'sk-ant-...' },
  { label: 'OpenAI', provider: 'openai', placeholder: 'sk-proj-...' },
  { label: 'Google Gemini', provider: 'gemini', placeholder: 'AIza...' },
] as const;

const CLOUD = ['claude', 'openai', 'gemini'] as const;
const NEEDS_KEY = 'Add an API key above to browse';

/** Settings sections 3 to 5: keys, local and custom endpoints, and the model list. */
export function ProviderSettingsSections() {
  const endpoints = useModelSettingsStore((s) => s.endpoints);
  const keys = useModelSettingsStore((s) => s.keys);
  return (
    <>
      <SettingsSection title="API Keys">
        <p className="settings-hint">
          Keys are kept in your operating system's keychain (Credential Manager on Windows, Secret Service on Linux).
          Vespra sends each key only to its own provider.
        </p>
        <div className="settings-key-grid">
          {KEY_ROWS.map((row) => (
            <ApiKeyRow key={row.provider} {...row} />
          ))}
        </div>
      </SettingsSection>
      <SettingsSection title="Local + Custom Endpoints">
        <p className="settings-hint">
          Ollama runs models on this computer. A custom endpoint is any server that speaks the OpenAI Chat Completions
          API; its URL and key are kept together in your keychain.
        </p>
        <OllamaUrlRow />
        <EndpointSection />
      </SettingsSection>
      <SettingsSection title="Models">
        <p className="settings-hint">
          The models the Runner offers. Checked ones are pre-selected. Browse fetches what each provider offers right now.
        </p>
        {CLOUD.map((provider) => (
          <ModelListSection
            key={provider}
            title={PROVIDER_LABELS[provider]}
            provider={provider}
            available={keys[SECRET_NAMES[provider]]}
            unavailableHint={NEEDS_KEY}
          />
        ))}
        <ModelListSection title="Ollama" provider="ollama" available />
        {endpoints.map((e) => (
          <ModelListSection key={e.id} title={e.name} provider="custom" endpointId={e.id} available />
        ))}
      </SettingsSection>
    </>
  );
}
