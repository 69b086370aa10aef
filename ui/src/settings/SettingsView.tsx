import { AccountSection } from '../account/AccountSection';
import { ExportLibrarySection } from './ExportLibrarySection';
import { ProviderSettingsSections } from './ProviderSettingsSections';
import { SettingsSection } from './SettingsSection';
import { UpdatesSection } from '../updates';
import './SettingsView.css';

export function SettingsView() {
  return (
    <section className="view settings-view" data-view="settings">
      <div className="settings-page">
        <h1>Settings</h1>
        <SettingsSection title="Account">
          <AccountSection />
        </SettingsSection>
        {/* "Shared links" (SharedLinksSection) goes here, shown only while signed in. */}
        <ProviderSettingsSections />
        <ExportLibrarySection />
        <SettingsSection title="Updates">
          <UpdatesSection />
        </SettingsSection>
      </div>
    </section>
  );
}
