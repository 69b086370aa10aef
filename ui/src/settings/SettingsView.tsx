import { AccountSection } from '../account/AccountSection';
import { ExportLibrarySection } from './ExportLibrarySection';
import { Reserved } from '../app/ReservedView';
import { SettingsSection } from './SettingsSection';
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
        <SettingsSection title="API Keys">
          <Reserved name="ProviderSettingsSections" />
        </SettingsSection>
        <SettingsSection title="Local + Custom Endpoints">
          <Reserved name="ProviderSettingsSections" />
        </SettingsSection>
        <SettingsSection title="Models">
          <Reserved name="ProviderSettingsSections" />
        </SettingsSection>
        <ExportLibrarySection />
        <SettingsSection title="Updates">
          <Reserved name="UpdatesSection" />
        </SettingsSection>
      </div>
    </section>
  );
}
