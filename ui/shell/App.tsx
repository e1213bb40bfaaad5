import { AttentionProvider } from "../attention/AttentionProvider";
import { ControlService } from "../control/ControlService";
import { useConversationTracker } from "../conversations/useConversationTracker";
import { OnboardingDialog } from "../onboarding/OnboardingDialog";
import { OnboardingProvider } from "../onboarding/OnboardingProvider";
import { useAppMenu } from "../quit/useAppMenu";
import { useQuitHandler } from "../quit/useQuitHandler";
import { useAnalyticsIdentity } from "../services/analytics";
import { useUpdater } from "../updates/useUpdater";
import { UsageProvider } from "../usage/UsageProvider";
import { MainLayout } from "./MainLayout";

export function App() {
  useAnalyticsIdentity();
  useQuitHandler();
  useConversationTracker();
  const updater = useUpdater();
  useAppMenu(updater.available && updater.downloaded ? updater.version : null, updater.installAndRelaunch);
  // The main window is drawn from the start, under the onboarding dialog
  // until onboarding is done.
  return (
    <OnboardingProvider>
      <OnboardingDialog />
      <AttentionProvider>
        <UsageProvider>
          <ControlService />
          <MainLayout />
        </UsageProvider>
      </AttentionProvider>
    </OnboardingProvider>
  );
}
