import { createContext, useContext, useMemo, useState, type ReactNode } from "react";

// Three independent in-memory selections. None of them clears or checks the
// others, and none is stored: every start begins with nothing selected.

function createSelection(accessor: string, provider: string) {
  type Selection = [string | null, (id: string | null) => void];
  const Context = createContext<Selection | null>(null);

  function Provider({ children }: { children: ReactNode }) {
    const [id, setId] = useState<string | null>(null);
    const value = useMemo<Selection>(() => [id, setId], [id]);
    return <Context.Provider value={value}>{children}</Context.Provider>;
  }

  function useSelection(): Selection {
    const value = useContext(Context);
    if (!value) throw new Error(`${accessor} must be used within ${provider}`);
    return value;
  }

  return { Provider, useSelection };
}

const workspace = createSelection("useWorkspace", "a WorkspaceProvider");
const task = createSelection("useTask", "a TaskProvider");
const agent = createSelection("useAgent", "an AgentProvider");

export const WorkspaceProvider = workspace.Provider;
export const TaskProvider = task.Provider;
export const AgentProvider = agent.Provider;

export function useWorkspace() {
  const [activeWorkspaceId, setActiveWorkspaceId] = workspace.useSelection();
  return { activeWorkspaceId, setActiveWorkspaceId };
}

export function useTask() {
  const [currentTaskId, setCurrentTaskId] = task.useSelection();
  return { currentTaskId, setCurrentTaskId };
}

export function useAgent() {
  const [currentAgentId, setCurrentAgentId] = agent.useSelection();
  return { currentAgentId, setCurrentAgentId };
}
