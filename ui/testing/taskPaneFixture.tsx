// For tests: the task pane on the page's records, with every provider it
// needs, the fake tmux host, and a probe on the selection and the status store.
import { render, screen, waitFor } from "@testing-library/react";
import { useEffect, type ReactNode } from "react";
import { expect } from "vitest";
import { AgentAvailabilityProvider } from "../agents/AgentAvailabilityProvider";
import type { AgentStatus } from "../detection/types";
import { applyAppendTask, findWorkspace } from "../model/records";
import type { AgentType, TaskType, Workspace } from "../model/schema";
import { FreshStore } from "./FreshStore";
import { appendWorkspace, newId } from "../model/writes";
import type { Call } from "./fakeHost";
import { AgentProvider, TaskProvider, WorkspaceProvider, useAgent, useTask, useWorkspace } from "../base/selection";
import { TaskPane } from "../shell/TaskPane";
import { TerminalStatusProvider, useTerminalStatusContext } from "../status/TerminalStatusProvider";
import { UsageProvider } from "../usage/UsageProvider";
import { installTmuxHost } from "./fakeTmuxHost";

export type FixtureWorkspace = Workspace;

/** A fresh store and host; returns the host's record of calls. */
/** The services the task pane relies on, as the application mounts them. */
export function PaneProviders({ children }: { children: ReactNode }) {
  return (
    <FreshStore>
      <WorkspaceProvider>
        <TaskProvider>
          <TerminalStatusProvider>
            <AgentAvailabilityProvider>
              <AgentProvider>
                <UsageProvider>{children}</UsageProvider>
              </AgentProvider>
            </AgentAvailabilityProvider>
          </TerminalStatusProvider>
        </TaskProvider>
      </WorkspaceProvider>
    </FreshStore>
  );
}

export function resetFixture(): Call[] {
  localStorage.clear();
  return installTmuxHost();
}

export interface AgentSpec {
  name?: string;
  type?: AgentType;
  archivedAt?: number;
}

export interface TaskSpec {
  name?: string;
  type?: TaskType;
  archivedAt?: number;
  agents?: AgentSpec[];
}

// Keys without a value are left out, as the program stores them.
function defined<T extends object>(record: T): T {
  return Object.fromEntries(Object.entries(record).filter(([, value]) => value !== undefined)) as T;
}

/** Appends a task as stored, archive times included; returns the identifiers of it and its agents. */
export function addTask(workspace: { id: string }, { name, type = "local", archivedAt, agents = [] }: TaskSpec) {
  const task = applyAppendTask(
    workspace.id,
    defined({
      id: newId("t"),
      name,
      type,
      archivedAt,
      agents: agents.map(({ name, type = "terminal", archivedAt }) => defined({ id: newId("a"), name, type, archivedAt })),
    }),
  );
  return { id: task.id, agentIds: task.agents.map((agent) => agent.id) };
}

/** The workspace as it is now, with what the test added to it. */
export function currentWorkspace(workspace: { id: string }): Workspace {
  return findWorkspace(workspace.id)!;
}

/** What the selection and the status store hold, and a way to select, as of the last render. */
export const probe = {
  currentTaskId: null as string | null,
  currentAgentId: null as string | null,
  select: (_taskId: string | null, _agentId: string | null) => {},
  status: (_agentId: string): AgentStatus => "idle",
  setTerminated: (_agentId: string) => {},
};

function Probe() {
  const { currentTaskId, setCurrentTaskId } = useTask();
  const { currentAgentId, setCurrentAgentId } = useAgent();
  const { getStatus, setTerminated } = useTerminalStatusContext();
  Object.assign(probe, {
    currentTaskId,
    currentAgentId,
    select: (taskId: string | null, agentId: string | null) => {
      setCurrentTaskId(taskId);
      setCurrentAgentId(agentId);
    },
    status: getStatus,
    setTerminated,
  });
  return null;
}

/** Opens the store, lets the test fill a new workspace, selects it and waits for the pane to show it. */
export async function showTaskPane(prepare: (workspace: FixtureWorkspace) => void): Promise<void> {
  let ready = false;
  function Select() {
    const { setActiveWorkspaceId } = useWorkspace();
    useEffect(() => {
      const workspace = appendWorkspace({ name: "api", initials: "AP", path: "/srv/api" });
      prepare(workspace);
      setActiveWorkspaceId(workspace.id);
      ready = true;
    }, []);
    return null;
  }
  render(
    <PaneProviders>
      <Select />
      <Probe />
      <TaskPane roundedLeft={false} />
    </PaneProviders>,
  );
  await waitFor(
    () => {
      expect(ready).toBe(true);
      expect(screen.queryByText("No Workspace Selected")).toBeNull();
      expect(document.querySelector("[aria-busy]")).toBeNull();
    },
    { timeout: 10_000 },
  );
}
