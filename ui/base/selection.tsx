import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import * as split from "./splitView";

// Three independent in-memory selections. None of them clears or checks the
// others. The workspace and the task are not stored; the agent is the split
// view's focused pane, and the view is kept across restarts.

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

export const WorkspaceProvider = workspace.Provider;
export const TaskProvider = task.Provider;

export interface SplitViewControls {
  view: split.SplitView;
  /** Shows the agent in the focused pane, or focuses the pane that shows it. */
  show: (agentId: string) => void;
  /** Takes the focused pane away. */
  closeFocused: () => void;
  /** Shows the agent in a pane of its own beside the others (in the focused one's place once the view is full). */
  openBeside: (agentId: string) => void;
  /** Takes the agents' panes away; the agents keep running. */
  closePanes: (agentIds: readonly string[]) => void;
  focusPane: (agentId: string) => void;
  setLayout: (layout: split.SplitLayout) => void;
}

const SplitViewContext = createContext<SplitViewControls | null>(null);

export function AgentProvider({ children }: { children: ReactNode }) {
  const [view, setView] = useState(() => split.readStoredView(localStorage));
  useEffect(() => split.storeView(localStorage, view), [view]);

  const show = useCallback((agentId: string) => setView((now) => split.show(now, agentId)), []);
  const closeFocused = useCallback(
    () =>
      setView((now) => {
        const agentId = split.focusedAgent(now);
        return agentId === null ? now : split.close(now, [agentId]);
      }),
    [],
  );
  const openBeside = useCallback((agentId: string) => setView((now) => split.openBeside(now, agentId)), []);
  const closePanes = useCallback((agentIds: readonly string[]) => setView((now) => split.close(now, agentIds)), []);
  const focusPane = useCallback((agentId: string) => setView((now) => split.focus(now, agentId)), []);
  const setLayout = useCallback((layout: split.SplitLayout) => setView((now) => ({ ...now, layout })), []);
  const value = useMemo<SplitViewControls>(
    () => ({ view, show, closeFocused, openBeside, closePanes, focusPane, setLayout }),
    [view, show, closeFocused, openBeside, closePanes, focusPane, setLayout],
  );
  return <SplitViewContext.Provider value={value}>{children}</SplitViewContext.Provider>;
}

function useSplitViewAs(accessor: string): SplitViewControls {
  const value = useContext(SplitViewContext);
  if (!value) throw new Error(`${accessor} must be used within an AgentProvider`);
  return value;
}

export function useSplitView(): SplitViewControls {
  return useSplitViewAs("useSplitView");
}

export function useWorkspace() {
  const [activeWorkspaceId, setActiveWorkspaceId] = workspace.useSelection();
  return { activeWorkspaceId, setActiveWorkspaceId };
}

export function useTask() {
  const [currentTaskId, setCurrentTaskId] = task.useSelection();
  return { currentTaskId, setCurrentTaskId };
}

/**
 * The current agent: the focused pane's. Setting an agent shows it in the
 * focused pane (or focuses its pane); setting none closes the focused pane.
 */
export function useAgent() {
  const { view, show, closeFocused } = useSplitViewAs("useAgent");
  const setCurrentAgentId = useCallback(
    (agentId: string | null) => (agentId === null ? closeFocused() : show(agentId)),
    [show, closeFocused],
  );
  return { currentAgentId: split.focusedAgent(view), setCurrentAgentId };
}
