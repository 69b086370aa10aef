import { AccountSection } from '../account/AccountSection';
import { ExportLibrarySection } from './ExportLibrarySection';
import { ProviderSettingsSections } from './ProviderSettingsSections';
import { SharedLinksSection } from '../share/SharedLinksSection';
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
        <SharedLinksSection />
        <ProviderSettingsSections />
        <ExportLibrarySection />
        <SettingsSection title="Updates">
          <UpdatesSection />
        </SettingsSection>
      </div>
    </section>
  );
}
