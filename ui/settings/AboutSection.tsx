import { useEffect, useState } from "react";
import { getVersion } from "../platform/app";
import { isAnalyticsEnabled, setAnalyticsEnabled, useAnalytics } from "../services/analytics";
import { UpdateCheckButton } from "../updates/UpdateCheckButton";
import { CheckboxOption, SettingsGroup, SettingsRow, SettingsSection } from "./SettingsGroup";
import { useAdvancedSettings } from "./useAdvancedSettings";

export function AboutSection() {
  const analytics = useAnalytics();
  const [version, setVersion] = useState<string | null>(null);
  const [analyticsOn, setAnalyticsOn] = useState(isAnalyticsEnabled);
  const advanced = useAdvancedSettings();

  useEffect(() => {
    let shown = true;
    getVersion().then(
      (answered) => shown && setVersion(answered),
      (error: unknown) => console.error("Failed to get the app version:", error),
    );
    return () => {
      shown = false;
    };
  }, []);

  const switchAnalytics = (enabled: boolean) => {
    setAnalyticsOn(enabled);
    setAnalyticsEnabled(analytics, enabled);
  };

  return (
    <SettingsSection title="About" description="App version and updates">
      <SettingsGroup title="Version">
        <SettingsRow label="Current Version" description="Installed version of the app">
          <span className="font-mono text-[13px] text-muted-foreground">{version === null ? "Unknown" : `v${version}`}</span>
        </SettingsRow>
        <SettingsRow label="Updates" description="Check for new versions">
          <UpdateCheckButton installedVersion={version} />
        </SettingsRow>
      </SettingsGroup>
      <SettingsGroup title="Privacy" description="Control how your data is used">
        <CheckboxOption
          id="settings-analytics"
          label="Send anonymous usage analytics"
          description="Help us improve the app by sharing anonymous usage data. No agent data is collected."
          checked={analyticsOn}
          onCheckedChange={switchAnalytics}
        />
      </SettingsGroup>
      <SettingsGroup title="Features" description="Enable additional functionality">
        <CheckboxOption
          id="settings-advanced"
          label="Enable Advanced Settings"
          description="Show the Advanced settings pane with developer tools and session management."
          checked={advanced.enabled}
          onCheckedChange={advanced.setEnabled}
        />
      </SettingsGroup>
    </SettingsSection>
  );
}
