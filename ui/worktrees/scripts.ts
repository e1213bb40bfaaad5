// A workspace's setup, run and teardown scripts, run by the host in tmux.
import type { Task, Workspace } from "../model/schema";
import { invoke } from "../platform/invoke";
import type { Worktree } from "./worktrees";

export interface Scripts {
  setup: string | null;
  run: string | null;
  teardown: string | null;
  copy: string[];
}

/** The repository's own .kestrum/config.json: its scripts, or why it was refused. */
export interface RepositoryScripts {
  file: string;
  scripts: Scripts | null;
  error: string | null;
}

export interface ScriptState {
  exists: boolean;
  running: boolean;
  exitCode: number | null;
}

export type ScriptKind = "setup" | "run";

// Each task holds ten ports, from the first it is given.
export const PORT_BLOCK = 10;
export const FIRST_PORT = 3100;
const LAST_PORT = 65_535;

/** The first port of a block of ten that no live task holds. */
export function freePort(held: number[]): number {
  const taken = new Set(held.map((port) => Math.floor((port - FIRST_PORT) / PORT_BLOCK)));
  for (let block = 0; FIRST_PORT + (block + 1) * PORT_BLOCK - 1 <= LAST_PORT; block++)
    if (!taken.has(block)) return FIRST_PORT + block * PORT_BLOCK;
  throw new Error("Every port block is held by a task");
}

/** The workspace's own settings, as the host reads them. */
export function settingsOf(workspace: Pick<Workspace, "setupScript" | "runScript" | "teardownScript" | "copyPatterns">): Scripts {
  return {
    setup: workspace.setupScript ?? null,
    run: workspace.runScript ?? null,
    teardown: workspace.teardownScript ?? null,
    copy: (workspace.copyPatterns ?? "").split("\n").map((line) => line.trim()).filter(Boolean),
  };
}

export interface ScriptTask {
  folder: string;
  worktree: Worktree;
  taskId: string;
  taskName: string;
  port: number;
  settings: Scripts;
}

export function scriptTaskOf(
  workspace: Pick<Workspace, "path" | "setupScript" | "runScript" | "teardownScript" | "copyPatterns">,
  task: Pick<Task, "id" | "name" | "port">,
  worktree: Worktree,
): ScriptTask {
  return {
    folder: workspace.path,
    worktree,
    taskId: task.id,
    taskName: task.name ?? "",
    port: task.port ?? FIRST_PORT,
    settings: settingsOf(workspace),
  };
}

export function repositoryScripts(folder: string): Promise<RepositoryScripts> {
  return invoke("workspace_scripts", { folder });
}

/** Copies the chosen ignored files into the new worktree and starts setup there, if there is one. */
export function setupWorktree(task: ScriptTask): Promise<{ copied: string[]; started: boolean }> {
  return invoke("setup_worktree", { ...task });
}

export function startScript(task: ScriptTask, kind: ScriptKind): Promise<void> {
  return invoke("start_task_script", { ...task, kind });
}

export function stopScript(taskId: string, kind: ScriptKind): Promise<void> {
  return invoke("stop_task_script", { taskId, kind });
}

export function scriptStates(taskId: string): Promise<Record<ScriptKind, ScriptState>> {
  return invoke("task_scripts", { taskId });
}

export interface Teardown {
  ran: boolean;
  exitCode: number | null;
  error: string | null;
  output?: string;
}

/** Ends the task's scripts and runs teardown to its end, before the worktree goes. */
export function teardownWorktree(task: ScriptTask): Promise<Teardown> {
  return invoke("teardown_worktree", { ...task });
}

/** The tmux session a task's script runs in. */
export function scriptSession(taskId: string, kind: ScriptKind): string {
  return `${taskId}-${kind}`;
}
