// A "worktree" task's git worktree as the host makes, reads and removes it.
import type { Task } from "../model/schema";
import { choose } from "../platform/dialog";
import { invoke } from "../platform/invoke";

export interface Worktree {
  path: string;
  branch: string;
  baseCommit: string;
  baseBranch: string | null;
}

export interface ChangedFile {
  path: string;
  from: string | null;
  /** A added, M modified, D deleted, R renamed, ? untracked. */
  status: "A" | "M" | "D" | "R" | "?";
  binary: boolean;
  added: number;
  removed: number;
}

export interface WorktreeChanges {
  /** False when the folder was deleted underneath the task. */
  exists: boolean;
  files: ChangedFile[];
}

export interface RemovalRisk {
  exists: boolean;
  uncommittedFiles: number;
  unmergedCommits: number;
}

/** The task's worktree, when it has one. */
export function worktreeOf(task: Pick<Task, "type" | "worktreePath" | "worktreeBranch" | "worktreeBase" | "worktreeBaseBranch">): Worktree | null {
  if (task.type !== "worktree" || !task.worktreePath || !task.worktreeBranch || !task.worktreeBase) return null;
  return { path: task.worktreePath, branch: task.worktreeBranch, baseCommit: task.worktreeBase, baseBranch: task.worktreeBaseBranch ?? null };
}

/** Why the folder offers no worktree, or null when it does. */
export async function worktreeUnavailable(folder: string): Promise<string | null> {
  try {
    await invoke("git_repository", { folder });
    return null;
  } catch (error) {
    return typeof error === "string" ? error : "Not a git repository";
  }
}

export function createWorktree(folder: string, taskName: string, taskId: string): Promise<Worktree> {
  return invoke<Worktree>("create_worktree", { folder, taskName, taskId });
}

export function worktreeChanges(worktree: Worktree): Promise<WorktreeChanges> {
  return invoke<WorktreeChanges>("worktree_changes", { worktree });
}

export function fileDiff(worktree: Worktree, file: ChangedFile): Promise<{ text: string; truncated: boolean; binary: boolean }> {
  return invoke("worktree_file_diff", { worktree, file });
}

export function removalRisk(worktree: Worktree): Promise<RemovalRisk> {
  return invoke<RemovalRisk>("worktree_removal_risk", { worktree });
}

export function removeWorktree(worktree: Worktree, force: boolean): Promise<{ branchDeleted: boolean }> {
  return invoke("remove_worktree", { worktree, force });
}

/** Lines added and removed over every changed file, untracked ones included. */
export function changeTotals(files: ChangedFile[]): { added: number; removed: number } {
  return files.reduce((sum, file) => ({ added: sum.added + file.added, removed: sum.removed + file.removed }), { added: 0, removed: 0 });
}

const plural = (count: number, one: string) => `${count} ${one}${count === 1 ? "" : "s"}`;

/** What removing a worktree would lose, in words ("" when nothing); `commits` says which commits count. */
export function lossOf(risk: RemovalRisk, commits: string): string {
  return [
    risk.uncommittedFiles > 0 && `${plural(risk.uncommittedFiles, "file")} with uncommitted changes`,
    risk.unmergedCommits > 0 && `${plural(risk.unmergedCommits, "commit")} ${commits}`,
  ]
    .filter(Boolean)
    .join(" and ");
}

/** The second question before work is lost: 0 keeps the worktree, 1 removes it, null closes the question. */
export function confirmLoss(lost: string): Promise<number | null> {
  return choose(`Removing the worktree loses ${lost} for good.`, ["Keep Worktree", "Remove and Lose Them"], {
    title: "Remove Worktree",
    kind: "warning",
  });
}
