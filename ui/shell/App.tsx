import { useAnalyticsIdentity } from "../services/analytics";
import { MainLayout } from "./MainLayout";

export function App() {
  useAnalyticsIdentity();
  // Quit handling, the updater with the application menu built from it, and
  // the onboarding provider and dialog around the layout join here.
  return <MainLayout />;
}
