import { useLibraryStore } from '../library/libraryStore';
import { errorText, notify } from '../toast';
import { downloadJson } from './download';
import { SettingsSection } from './SettingsSection';

export const RAW_EXPORT_NAME = 'vespra-prompts.json';

// The raw prompt list as the store holds it, for backup; the whole-library format with folders
// and versions lives on the Import and Export page.
async function exportPrompts(): Promise<void> {
  const text = JSON.stringify(useLibraryStore.getState().prompts, null, 2);
  try {
    await downloadJson(RAW_EXPORT_NAME, text);
  } catch (error) {
    notify.error(`Could not save ${RAW_EXPORT_NAME}: ${errorText(error)}`);
  }
}

export function ExportLibrarySection() {
  return (
    <SettingsSection title="Import / Export">
      <p className="settings-hint">
        Export your entire prompt library as a JSON file for backup or migration.
      </p>
      <button type="button" onClick={() => void exportPrompts()}>
        ↓ Export Library (JSON)
      </button>
    </SettingsSection>
  );
}
