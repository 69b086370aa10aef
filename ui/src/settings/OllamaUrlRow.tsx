import { useEffect, useId, useState } from 'react';
import { DEFAULT_OLLAMA_URL, useModelSettingsStore } from '../models/modelSettingsStore';
import { notify } from '../toast';

export function OllamaUrlRow() {
  const stored = useModelSettingsStore((s) => s.ollamaUrl);
  const [typed, setTyped] = useState(stored);
  useEffect(() => setTyped(stored), [stored]);
  const inputId = useId();
  return (
    <div className="settings-key-row">
      <label htmlFor={inputId} className="settings-key-label">
        Ollama URL
      </label>
      <div className="settings-key-field">
        <input
          id={inputId}
          type="text"
          spellCheck={false}
          value={typed}
          placeholder={DEFAULT_OLLAMA_URL}
          onChange={(e) => setTyped(e.target.value)}
        />
        <button
          type="button"
          disabled={typed.trim() === stored}
          onClick={() => {
            useModelSettingsStore.getState().setOllamaUrl(typed);
            notify.success('Ollama URL saved');
          }}
        >
          Save
        </button>
      </div>
      <p className="settings-status">Runs local models through Ollama; no key needed.</p>
    </div>
  );
}
