import { useFlushStoreOnClose } from "../model/flush";
import { useAnalyticsIdentity } from "../services/analytics";
import { MainLayout } from "./MainLayout";

export function App() {
  useAnalyticsIdentity();
  // Until quit handling takes over the close request (and awaits flushStore
  // before it exits), closing the window waits for the store.
  useFlushStoreOnClose();
  // The updater with the application menu built from it, and the onboarding
  // provider and dialog around the layout, join here.
  return <MainLayout />;
}
