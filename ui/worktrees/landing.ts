// Taking a worktree task's branch home, as the host's git and gh do it.
import { invoke } from "../platform/invoke";
import type { Worktree } from "./worktrees";

/** What a step that can stop on conflicts left behind, in git's words. */
export interface Outcome {
  done: boolean;
  conflicts: string[];
  message: string;
}

export type UpdateMode = "merge" | "rebase";
export type MergeMode = "merge" | "squash";

export interface PullRequest {
  number: number;
  url: string;
  state: "open" | "draft" | "merged" | "closed";
  checks: "passing" | "failing" | "running" | "none";
}

// How often the pull request of the task on screen is read again.
export const PULL_REQUEST_REFRESH_MS = 60_000;

export function commitChanges(worktree: Worktree, message: string, files: string[] | null): Promise<{ commit: string }> {
  return invoke("commit_worktree", { worktree, message, files });
}

export function updateFromBase(worktree: Worktree, mode: UpdateMode): Promise<Outcome> {
  return invoke("update_worktree", { worktree, mode });
}

export function checkMerge(worktree: Worktree): Promise<Outcome> {
  return invoke("check_merge", { worktree });
}

export function mergeIntoBase(worktree: Worktree, folder: string, mode: MergeMode, message: string): Promise<Outcome> {
  return invoke("merge_worktree", { worktree, folder, mode, message });
}

export function pushBranch(worktree: Worktree): Promise<{ remote: string }> {
  return invoke("push_worktree", { worktree });
}

export function comparePage(worktree: Worktree): Promise<string> {
  return invoke("compare_page", { worktree });
}

export function pullRequestTool(): Promise<{ installed: boolean; signedIn: boolean }> {
  return invoke("pull_request_tool", {});
}

export function createPullRequest(worktree: Worktree, title: string): Promise<PullRequest> {
  return invoke("create_pull_request", { worktree, title });
}

export function readPullRequest(worktree: Worktree, number: number): Promise<PullRequest> {
  return invoke("read_pull_request", { worktree, number });
}

/** The prompt that asks an agent to resolve what git left conflicting. */
export function resolvePrompt(files: string[], base: string): string {
  const list = files.map((file) => `- ${file}`).join("\n");
  return `Updating this branch from ${base} stopped on conflicts in these files:\n${list}\nResolve the conflicts, keeping the intent of both sides, then finish the update with git.`;
}

/** A failure's words, whatever the host threw. */
export function failureText(error: unknown): string {
  return typeof error === "string" ? error : error instanceof Error ? error.message : "The step failed";
}
