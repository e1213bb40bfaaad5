import { MailIcon } from "lucide-react";
import { Button } from "../components/button";
import { openUrl } from "../platform/opener";
import { SettingsGroup, SettingsRow, SettingsSection } from "./SettingsGroup";

// A build setting beside the analytics ones; a release sets its own.
const SUPPORT_EMAIL = (import.meta.env.KESTRUM_SUPPORT_EMAIL as string | undefined) || "support@kestrum.dev";

function writeToSupport() {
  openUrl(`mailto:${SUPPORT_EMAIL}`).catch((error: unknown) => console.error("Failed to open the mail program:", error));
}

export function ContactSection() {
  return (
    <SettingsSection title="Contact" description="Get in touch with us">
      <SettingsGroup title="Support">
        <SettingsRow icon={MailIcon} label="Email" description="Send us an email for support or feedback">
          <Button variant="link" onClick={writeToSupport}>
            {SUPPORT_EMAIL}
          </Button>
        </SettingsRow>
      </SettingsGroup>
    </SettingsSection>
  );
}
