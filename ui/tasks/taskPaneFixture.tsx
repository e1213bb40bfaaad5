// For tests: the task pane on a real store in a fake IndexedDB, with every
// provider it needs, the fake tmux host, and a probe on the selection and the
// status store.
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { render, screen, waitFor } from "@testing-library/react";
import type { co } from "jazz-tools";
import { useAccount } from "jazz-tools/react";
import { useEffect, type ReactNode } from "react";
import { expect } from "vitest";
import { AgentAvailabilityProvider } from "../agents/AgentAvailabilityProvider";
import type { AgentStatus } from "../detection/types";
import { AppAccount, type AgentType, type TaskType, type Workspace } from "../model/schema";
import { FreshStore } from "../model/storeFixture";
import { appendWorkspace } from "../model/writes";
import type { Call } from "../platform/fake-host";
import { AgentProvider, TaskProvider, WorkspaceProvider, useAgent, useTask, useWorkspace } from "../base/selection";
import { TaskPane } from "../shell/TaskPane";
import { TerminalStatusProvider, useTerminalStatusContext } from "../status/TerminalStatusProvider";
import { UsageProvider } from "../usage/UsageProvider";
import { installTmuxHost } from "./fakeTmuxHost";

export type FixtureWorkspace = co.loaded<typeof Workspace, { tasks: true }>;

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
  globalThis.indexedDB = new IDBFactory();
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
export function addTask(workspace: FixtureWorkspace, { name, type = "local", archivedAt, agents = [] }: TaskSpec) {
  workspace.tasks.$jazz.push(
    defined({
      name,
      type,
      archivedAt,
      agents: agents.map(({ name, type = "terminal", archivedAt }) => defined({ name, type, archivedAt })),
    }),
  );
  const task = workspace.tasks.at(-1)!;
  if (!task.$isLoaded || !task.agents.$isLoaded) throw new Error("appended task is not loaded");
  return { id: task.$jazz.id, agentIds: task.agents.map((agent) => agent.$jazz.id) };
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
    const account = useAccount(AppAccount, { resolve: { root: { workspaces: true } } });
    const { setActiveWorkspaceId } = useWorkspace();
    useEffect(() => {
      if (!account.$isLoaded) return;
      const workspace = appendWorkspace(account.root.workspaces, { name: "api", initials: "AP", path: "/srv/api" });
      prepare(workspace);
      setActiveWorkspaceId(workspace.$jazz.id);
      ready = true;
    }, [account.$isLoaded]);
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
