import { createContext, useContext } from "react";

// The ssh host of the workspace whose tasks are shown: its agents' sessions
// run, are watched and end there. Undefined for a workspace on this machine.
const WorkspaceHostContext = createContext<string | undefined>(undefined);

export const WorkspaceHostProvider = WorkspaceHostContext.Provider;

export function useWorkspaceHost(): string | undefined {
  return useContext(WorkspaceHostContext);
}
