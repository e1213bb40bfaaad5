import type { co } from "jazz-tools";
import { useAccount, useCoState } from "jazz-tools/react";
import { AppAccount, Task, Workspace, type Agent } from "./schema";

// Each reader asks for exactly the depth it shows. A result is either loaded
// to that depth or a placeholder whose `$jazz.loadingState` says why not:
// "loading", "unavailable" or "unauthorized".

export const WORKSPACE_LIST = { root: { workspaces: { $each: true } } } as const;
const WHOLE_TREE = {
  root: { workspaces: { $each: { tasks: { $each: { agents: { $each: true } } } } } },
} as const;
const TASKS_WITH_AGENTS = { tasks: { $each: { agents: { $each: true } } } } as const;
const AGENTS = { agents: { $each: true } } as const;

export type AccountWithWorkspaces = co.loaded<typeof AppAccount, typeof WORKSPACE_LIST>;
export type AccountTree = co.loaded<typeof AppAccount, typeof WHOLE_TREE>;
export type WorkspaceWithTasks = co.loaded<typeof Workspace, typeof TASKS_WITH_AGENTS>;
export type TaskWithAgents = co.loaded<typeof Task, typeof AGENTS>;

/** The workspace sidebar and the Add Workspace dialog. */
export function useWorkspaceList() {
  return useAccount(AppAccount, { resolve: WORKSPACE_LIST });
}

/** Quit handling and the settings' session list: every agent of every task. */
export function useAccountTree() {
  return useAccount(AppAccount, { resolve: WHOLE_TREE });
}

/** An agent's tmux session: named by the agent's id, on its workspace's ssh host if it has one. */
export interface AgentSession {
  name: string;
  host?: string;
}

/**
 * Every agent's session, archived agents and those of archived tasks too:
 * their tmux sessions may still run.
 */
export function allAgentSessions(account: AccountTree): AgentSession[] {
  return account.root.workspaces.flatMap((workspace) =>
    workspace.tasks.flatMap((task) =>
      task.agents.map((agent) => ({ name: agent.$jazz.id, host: workspace.host })),
    ),
  );
}

function allAgents(account: AccountTree): Agent[] {
  return account.root.workspaces.flatMap((workspace) => workspace.tasks.flatMap((task) => [...task.agents]));
}

/** The whole tree as stored now, loaded for one request rather than watched. */
export function loadAccountTree(account: co.loaded<typeof AppAccount>): Promise<AccountTree> {
  return account.$jazz.ensureLoaded({ resolve: WHOLE_TREE });
}

/** Every agent as stored now, loaded when asked (quitting, the conversation poll) rather than watched. */
export async function loadAllAgents(account: co.loaded<typeof AppAccount>): Promise<Agent[]> {
  return allAgents(await account.$jazz.ensureLoaded({ resolve: WHOLE_TREE }));
}

/** Every agent's session as stored now, loaded for one question (quitting) rather than watched. */
export async function loadAllAgentSessions(account: co.loaded<typeof AppAccount>): Promise<AgentSession[]> {
  return allAgentSessions(await account.$jazz.ensureLoaded({ resolve: WHOLE_TREE }));
}

/** The analytics identity and the store's flush: the account record only. */
export function useAccountRecord() {
  return useAccount(AppAccount);
}

/** The task pane: the workspace's tasks and each task's agents. */
export function useWorkspaceTasks(workspaceId: string | undefined) {
  return useCoState(Workspace, workspaceId, { resolve: TASKS_WITH_AGENTS });
}

/** The session pane body: the workspace record only. */
export function useWorkspaceRecord(workspaceId: string | undefined) {
  return useCoState(Workspace, workspaceId);
}

/** The session pane header: the task and its agents. */
export function useTaskAgents(taskId: string | undefined) {
  return useCoState(Task, taskId, { resolve: AGENTS });
}

/** The agents of the workspace's tasks that are not archived, loaded for one question rather than watched. */
export async function loadActiveAgents(workspaceId: string): Promise<Agent[]> {
  const workspace = await Workspace.load(workspaceId, { resolve: TASKS_WITH_AGENTS });
  if (!workspace.$isLoaded) return [];
  return workspace.tasks
    .filter((task) => task.archivedAt === undefined)
    .flatMap((task) => task.agents.filter((agent) => agent.archivedAt === undefined));
}
