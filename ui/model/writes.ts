import type { co } from "jazz-tools";
import { AgentList, Task } from "./schema";
import type { Agent, AgentType, TaskList, TaskType, Workspace, WorkspaceList } from "./schema";

// Every change the program makes to the store goes through here. Lists only
// grow and nothing is deleted; optional names are stored trimmed or not at all.

export interface NewWorkspace {
  name: string;
  initials: string;
  path: string;
  host?: string;
}

export interface NewTask {
  name?: string;
  type: TaskType;
}

export interface NewAgent {
  name?: string;
  type: AgentType;
}

// A record created just now is complete in memory; the list's element type
// only allows for records that are still loading.
function last<T extends { $isLoaded: boolean }>(list: readonly T[]): Extract<T, { $isLoaded: true }> {
  const item = list[list.length - 1];
  if (!item?.$isLoaded) throw new Error("appended record is not loaded");
  return item as Extract<T, { $isLoaded: true }>;
}

// The two records whose name and archive time the task list edits.
interface Nameable {
  $jazz: {
    set(key: "name", value: string): void;
    set(key: "archivedAt", value: number): void;
    delete(key: "name" | "archivedAt"): void;
  };
}

function optionalName(name: string | undefined): { name?: string } {
  const trimmed = name?.trim();
  return trimmed ? { name: trimmed } : {};
}

export function appendWorkspace(
  workspaces: co.loaded<typeof WorkspaceList>,
  workspace: NewWorkspace,
): co.loaded<typeof Workspace, { tasks: true }> {
  workspaces.$jazz.push({ ...workspace, tasks: [] });
  return last(workspaces) as co.loaded<typeof Workspace, { tasks: true }>;
}

// Name and initials are written together so the initials always match the name.
export function renameWorkspace(workspace: Workspace, name: string, initials: string): void {
  workspace.$jazz.set("name", name);
  workspace.$jazz.set("initials", initials);
}

// The agent list is made first so the caller can select the new agent by its
// identifier as soon as the task exists.
export function appendTask(
  tasks: co.loaded<typeof TaskList>,
  task: NewTask,
  firstAgent: NewAgent,
): { task: co.loaded<typeof Task, { agents: true }>; agent: Agent } {
  const agents = AgentList.create([{ ...optionalName(firstAgent.name), type: firstAgent.type }], {
    owner: tasks.$jazz.owner,
  });
  tasks.$jazz.push({ ...optionalName(task.name), type: task.type, agents });
  return { task: last(tasks) as co.loaded<typeof Task, { agents: true }>, agent: last(agents) };
}

export interface NewWorktree {
  path: string;
  branch: string;
  baseCommit: string;
  baseBranch: string | null;
}

/**
 * A "worktree" task: its record is made first, unlisted, so that its id can
 * name the worktree; it joins the list only once `make` has made the
 * worktree. When `make` fails, nothing is listed and the error is thrown.
 */
export async function appendWorktreeTask(
  tasks: co.loaded<typeof TaskList>,
  task: Omit<NewTask, "type">,
  firstAgent: NewAgent,
  make: (taskId: string) => Promise<NewWorktree>,
): Promise<{ task: co.loaded<typeof Task, { agents: true }>; agent: Agent }> {
  const owner = tasks.$jazz.owner;
  const agents = AgentList.create([{ ...optionalName(firstAgent.name), type: firstAgent.type }], { owner });
  const record = Task.create({ ...optionalName(task.name), type: "worktree", agents }, { owner });
  const worktree = await make(record.$jazz.id);
  record.$jazz.set("worktreePath", worktree.path);
  record.$jazz.set("worktreeBranch", worktree.branch);
  record.$jazz.set("worktreeBase", worktree.baseCommit);
  if (worktree.baseBranch) record.$jazz.set("worktreeBaseBranch", worktree.baseBranch);
  tasks.$jazz.push(record);
  return { task: last(tasks) as co.loaded<typeof Task, { agents: true }>, agent: last(agents) };
}

export function markWorktreeRemoved(task: Task): void {
  task.$jazz.set("worktreeRemovedAt", Date.now());
}

/** A task whose worktree was removed works in the workspace folder from now on. */
export function forgetWorktree(task: Task): void {
  task.$jazz.set("type", "local");
  for (const key of ["worktreePath", "worktreeBranch", "worktreeBase", "worktreeBaseBranch", "worktreeRemovedAt"] as const)
    task.$jazz.delete(key);
}

export function appendAgent(agents: co.loaded<typeof AgentList>, agent: NewAgent): Agent {
  agents.$jazz.push({ ...optionalName(agent.name), type: agent.type });
  return last(agents);
}

export function setName(record: Nameable, name: string): void {
  const { name: trimmed } = optionalName(name);
  if (trimmed === undefined) record.$jazz.delete("name");
  else record.$jazz.set("name", trimmed);
}

export function setArchived(record: Nameable, archived: boolean): void {
  if (archived) record.$jazz.set("archivedAt", Date.now());
  else record.$jazz.delete("archivedAt");
}

export function recordConversation(agent: Agent, conversationId: string): void {
  if (agent.conversationId !== conversationId) agent.$jazz.set("conversationId", conversationId);
}

/** A task's budget in dollars, kept in whole cents; none removes it. */
export function setBudget(task: Task, dollars: number | undefined): void {
  if (dollars === undefined) task.$jazz.delete("budgetCents");
  else task.$jazz.set("budgetCents", Math.round(dollars * 100));
}
