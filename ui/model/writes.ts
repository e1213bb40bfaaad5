// Every change the program makes to the records goes through here. Lists only
// grow and nothing is deleted; optional names are stored trimmed or not at
// all. A write changes the page's copy at once (a new record is readable by
// its id straight away) and goes to the host without the caller waiting; one
// the host refuses is reported with the place it was made, and the copy is
// taken again from the host.
import { invoke } from "../platform/invoke";
import {
  applyAppendAgent,
  applyAppendTask,
  applyAppendWorkspace,
  applySet,
  findAgent,
  kindOf,
  resetRecords,
  type HostTree,
} from "./records";
import { AGENT_TYPES, TASK_TYPES, type Agent, type AgentType, type RecordKind, type ScriptState, type Task, type TaskType, type Workspace } from "./schema";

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
  /** What the agent's program starts with; blank is none. */
  firstPrompt?: string;
}

const ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

/** An id as the host makes them: the kind's letter, an underscore and 22 random letters and digits. */
export function newId(letter: string): string {
  let id = `${letter}_`;
  while (id.length < 24) {
    for (const byte of crypto.getRandomValues(new Uint8Array(32)))
      if (byte < 248 && id.length < 24) id += ALPHABET[byte % 62];
  }
  return id;
}

/** This document's name for its own writes, so it can tell the host's announcements of them from others'. */
export const ORIGIN = `page-${newId("p")}`;

let pending: Promise<unknown> = Promise.resolve();

/** The host's whole tree; it comes as JSON text, which tens of thousands of records make large. */
export async function readHostTree(): Promise<HostTree> {
  return JSON.parse(await invoke<string>("store_tree")) as HostTree;
}

/** Resolves once every write made so far has been answered by the host. */
export function flushRecords(): Promise<void> {
  return pending.then(() => undefined);
}

// Sends one write; a refusal names the write and where it was made, then the
// copy is taken again so it shows only what the host holds.
function send(command: string, args: Record<string, unknown>): void {
  const madeAt = new Error(`${command} refused`);
  const sent = invoke(command, { ...args, origin: ORIGIN }).catch(async (error: unknown) => {
    console.error(`[Records] The host refused ${command}:`, error, madeAt.stack);
    try {
      resetRecords(await readHostTree());
    } catch (reread) {
      console.error("[Records] The records could not be read again:", reread);
    }
  });
  pending = Promise.all([pending, sent]);
}

function optionalName(name: string | undefined): { name?: string } {
  const trimmed = name?.trim();
  return trimmed ? { name: trimmed } : {};
}

// Values the host would refuse are refused here, where the write is made.
function checked<T extends string>(value: T, allowed: readonly string[], what: string): T {
  if (!allowed.includes(value)) throw new Error(`${what} must be one of ${allowed.join(", ")}, not ${JSON.stringify(value)}`);
  return value;
}

function agentRecord(agent: NewAgent) {
  return {
    id: newId("a"),
    ...optionalName(agent.name),
    type: checked(agent.type, AGENT_TYPES, "an agent's type"),
    // A prompt keeps its own spacing inside; only a blank one is none.
    ...(agent.firstPrompt?.trim() ? { firstPrompt: agent.firstPrompt.trim() } : {}),
  };
}

export function appendWorkspace(workspace: NewWorkspace): Workspace {
  const record = { id: newId("w"), ...workspace };
  const made = applyAppendWorkspace(record);
  send("store_append_workspace", { workspace: record });
  return made;
}

// Name and initials are written together so the initials always match the name.
export function renameWorkspace(workspace: { id: string }, name: string, initials: string): void {
  setFields("workspace", workspace.id, { name, initials });
}

/** The task and its first agent are made at once, so the caller can select the agent by its id straight away. */
export function appendTask(workspace: { id: string }, task: NewTask, firstAgent: NewAgent): { task: Task; agent: Agent } {
  const record = { id: newId("t"), ...optionalName(task.name), type: checked(task.type, TASK_TYPES, "a task's type") };
  const agent = agentRecord(firstAgent);
  const made = applyAppendTask(workspace.id, { ...record, agents: [agent] });
  send("store_create_task", { workspaceId: workspace.id, task: record, agent });
  return { task: made, agent: made.agents[0]! };
}

export interface NewWorktree {
  path: string;
  branch: string;
  baseCommit: string;
  baseBranch: string | null;
}

/**
 * A "worktree" task: its id is made first, so that it can name the worktree;
 * the task is stored only once `make` has made the worktree. When `make`
 * fails, nothing is stored and the error is thrown.
 */
export async function appendWorktreeTask(
  workspace: { id: string },
  task: Omit<NewTask, "type">,
  firstAgent: NewAgent,
  make: (taskId: string) => Promise<NewWorktree>,
): Promise<{ task: Task; agent: Agent }> {
  const id = newId("t");
  const agent = agentRecord(firstAgent);
  const worktree = await make(id);
  const record = {
    id,
    ...optionalName(task.name),
    type: "worktree" as const,
    worktreePath: worktree.path,
    worktreeBranch: worktree.branch,
    worktreeBase: worktree.baseCommit,
    ...(worktree.baseBranch ? { worktreeBaseBranch: worktree.baseBranch } : {}),
  };
  const made = applyAppendTask(workspace.id, { ...record, agents: [agent] });
  send("store_create_task", { workspaceId: workspace.id, task: record, agent });
  return { task: made, agent: made.agents[0]! };
}

export function markWorktreeRemoved(task: { id: string }): void {
  setFields("task", task.id, { worktreeRemovedAt: Date.now() });
}

/** A task whose worktree was removed works in the workspace folder from now on. */
export function forgetWorktree(task: { id: string }): void {
  setFields("task", task.id, {
    type: "local",
    worktreePath: null,
    worktreeBranch: null,
    worktreeBase: null,
    worktreeBaseBranch: null,
    worktreeRemovedAt: null,
    setupState: null,
    setupExitCode: null,
  });
}

export function appendAgent(task: { id: string }, agent: NewAgent): Agent {
  const record = agentRecord(agent);
  const made = applyAppendAgent(task.id, record);
  send("store_append_agent", { taskId: task.id, agent: record });
  return made;
}

function setFields(kind: RecordKind, id: string, fields: Record<string, unknown>): void {
  if (kindOf(id) !== kind) throw new Error(`no ${kind} ${id}`);
  applySet(id, fields);
  send("store_set", { kind, id, fields });
}

function kindOfRecord(record: { id: string }): RecordKind {
  const kind = kindOf(record.id);
  if (!kind) throw new Error(`no record ${record.id}`);
  return kind;
}

/** A task's or an agent's name; one that trims to nothing is no name. */
export function setName(record: Task | Agent, name: string): void {
  setFields(kindOfRecord(record), record.id, { name: optionalName(name).name ?? null });
}

export function setArchived(record: Task | Agent, archived: boolean): void {
  setFields(kindOfRecord(record), record.id, { archivedAt: archived ? Date.now() : null });
}

export function recordConversation(agent: { id: string }, conversationId: string): void {
  if (findAgent(agent.id)?.conversationId !== conversationId) setFields("agent", agent.id, { conversationId });
}

/** The first prompt goes with the agent's first start. */
export function clearFirstPrompt(agent: { id: string }): void {
  if (findAgent(agent.id)?.firstPrompt !== undefined) setFields("agent", agent.id, { firstPrompt: null });
}

/** The setup script's last known state, with its exit status once it failed. */
export function recordSetup(task: Task, state: ScriptState, exitCode?: number): void {
  if (task.setupState === state && task.setupExitCode === exitCode) return;
  setFields("task", task.id, { setupState: state, setupExitCode: exitCode ?? null });
}

export function recordPort(task: { id: string }, port: number): void {
  setFields("task", task.id, { port });
}

export function recordPullRequest(task: Task, number: number): void {
  if (task.pullRequest !== number) setFields("task", task.id, { pullRequest: number });
}

export interface WorkspaceScriptSettings {
  setupScript: string;
  runScript: string;
  teardownScript: string;
  copyPatterns: string;
}

/** The workspace's own scripts; a blank one is none. */
export function setWorkspaceScripts(workspace: { id: string }, scripts: WorkspaceScriptSettings): void {
  const fields: Record<string, string | null> = {};
  for (const key of ["setupScript", "runScript", "teardownScript", "copyPatterns"] as const) fields[key] = scripts[key].trim() || null;
  setFields("workspace", workspace.id, fields);
}

export function setUpdateMode(workspace: { id: string }, mode: "merge" | "rebase"): void {
  setFields("workspace", workspace.id, { updateMode: mode });
}

export function setMergeMode(workspace: { id: string }, mode: "merge" | "squash"): void {
  setFields("workspace", workspace.id, { mergeMode: mode });
}

/** A task's budget in dollars, kept in whole cents; none removes it. */
export function setBudget(task: { id: string }, dollars: number | undefined): void {
  setFields("task", task.id, { budgetCents: dollars === undefined ? null : Math.round(dollars * 100) });
}
