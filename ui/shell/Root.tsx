import { AgentAvailabilityProvider } from "../agents/AgentAvailabilityProvider";
import { StoreProvider } from "../model/StoreProvider";
import type { Store } from "../model/storeOpening";
import { AnalyticsProvider } from "../services/analytics";
import { ThemeProvider } from "../services/theme";
import { TerminalStatusProvider } from "../status/TerminalStatusProvider";
import { App } from "./App";
import { AgentProvider, TaskProvider, WorkspaceProvider } from "../base/selection";

// The services every screen relies on, outermost first. Nothing below the
// store renders until the local account is open.
export function Root({ store }: { store: Store }) {
  return (
    <AnalyticsProvider>
      <ThemeProvider>
        <StoreProvider store={store}>
          <WorkspaceProvider>
            <TaskProvider>
              <TerminalStatusProvider>
                <AgentAvailabilityProvider>
                  <AgentProvider>
                    <App />
                  </AgentProvider>
                </AgentAvailabilityProvider>
              </TerminalStatusProvider>
            </TaskProvider>
          </WorkspaceProvider>
        </StoreProvider>
      </ThemeProvider>
    </AnalyticsProvider>
  );
}
