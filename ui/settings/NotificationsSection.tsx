import { CheckboxOption, SettingsGroup, SettingsSection } from "./SettingsGroup";
import { useNotificationSettings } from "./useNotificationSettings";

export function NotificationsSection() {
  const settings = useNotificationSettings();
  return (
    <SettingsSection title="Notifications" description="Desktop notifications about your agents">
      <SettingsGroup title="Desktop Notifications" description="Shown while you are not looking at the agent">
        <CheckboxOption
          id="settings-notify-needs-input"
          label="Notify when an agent needs input"
          description="When an agent asks a question or waits for your approval."
          checked={settings.needsInput}
          onCheckedChange={settings.setNeedsInput}
        />
        <CheckboxOption
          id="settings-notify-long-turn"
          label="Notify when an agent finishes a long turn"
          description="When an agent that worked for 10 seconds or more is done."
          checked={settings.longTurn}
          onCheckedChange={settings.setLongTurn}
        />
      </SettingsGroup>
    </SettingsSection>
  );
}
