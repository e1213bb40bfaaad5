import { useFlushStoreOnClose } from "../model/flush";
import { OnboardingDialog } from "../onboarding/OnboardingDialog";
import { OnboardingProvider } from "../onboarding/OnboardingProvider";
import { useAnalyticsIdentity } from "../services/analytics";
import { MainLayout } from "./MainLayout";

export function App() {
  useAnalyticsIdentity();
  // Until quit handling takes over the close request (and awaits flushStore
  // before it exits), closing the window waits for the store.
  useFlushStoreOnClose();
  // The updater with the application menu built from it joins here.
  // The main window is drawn from the start, under the onboarding dialog
  // until onboarding is done.
  return (
    <OnboardingProvider>
      <OnboardingDialog />
      <MainLayout />
    </OnboardingProvider>
  );
}
