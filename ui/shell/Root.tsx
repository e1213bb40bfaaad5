import { AgentAvailabilityProvider } from "../agents/AgentAvailabilityProvider";
import { AnalyticsProvider } from "../services/analytics";
import { ThemeProvider } from "../services/theme";
import { TerminalStatusProvider } from "../status/TerminalStatusProvider";
import { App } from "./App";
import { AgentProvider, TaskProvider, WorkspaceProvider } from "../base/selection";

// The services every screen relies on, outermost first.
export function Root() {
  return (
    <AnalyticsProvider>
      <ThemeProvider>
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
      </ThemeProvider>
    </AnalyticsProvider>
  );
}
