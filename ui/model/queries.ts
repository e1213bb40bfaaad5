import { useSyncExternalStore } from "react";
import { currentTree, findTask, findWorkspace, subscribe } from "./records";
import { UNAVAILABLE, type Agent, type Loaded, type Task, type Tree, type Workspace } from "./schema";

// Each reader gets its records whole, or a placeholder whose `loadingState`
// says why not: "loading" before the host's tree has come, "unavailable" for
// a record that is not there or records that could not be opened. A reader
// draws again only when its own records change.

function useRecords<T>(select: (tree: Tree) => T | undefined): Loaded<T> {
  return useSyncExternalStore(subscribe, () => {
    const tree = currentTree();
    if (!tree.$isLoaded) return tree;
    return select(tree) ?? UNAVAILABLE;
  });
}

/** The workspace sidebar, the Add Workspace dialog, quitting, the settings' session list: the whole tree. */
export function useRecordTree(): Loaded<Tree> {
  return useRecords((tree) => tree);
}

/** The task pane and the session pane: a workspace with its tasks and their agents. */
export function useWorkspaceRecord(workspaceId: string | undefined): Loaded<Workspace> {
  return useRecords(() => findWorkspace(workspaceId));
}

/** The session pane header: the task and its agents. */
export function useTaskRecord(taskId: string | undefined): Loaded<Task> {
  return useRecords(() => findTask(taskId));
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
export function allAgentSessions(tree: Tree): AgentSession[] {
  return tree.workspaces.flatMap((workspace) =>
    workspace.tasks.flatMap((task) => task.agents.map((agent) => ({ name: agent.id, host: workspace.host }))),
  );
}

/** Every agent as stored now (quitting, the conversation poll). */
export function allAgents(): Agent[] {
  const tree = currentTree();
  if (!tree.$isLoaded) return [];
  return tree.workspaces.flatMap((workspace) => workspace.tasks.flatMap((task) => [...task.agents]));
}

/** Every agent's session as stored now. */
export function allAgentSessionsNow(): AgentSession[] {
  const tree = currentTree();
  return tree.$isLoaded ? allAgentSessions(tree) : [];
}

/** The agents of the workspace's tasks that are not archived, as stored now. */
export function activeAgents(workspaceId: string): Agent[] {
  const workspace = findWorkspace(workspaceId);
  if (!workspace) return [];
  return workspace.tasks
    .filter((task) => task.archivedAt === undefined)
    .flatMap((task) => task.agents.filter((agent) => agent.archivedAt === undefined));
}

export type { Agent, Task, Tree, Workspace } from "./schema";
