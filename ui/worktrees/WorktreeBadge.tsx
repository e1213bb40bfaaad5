import { GitBranchIcon, TriangleAlertIcon } from "lucide-react";
import { changeTotals, type Worktree, type WorktreeChanges } from "./worktrees";

/** The task header's branch and its lines added and removed since the worktree started. */
export function WorktreeBadge({ worktree, changes }: { worktree: Worktree; changes: WorktreeChanges | null }) {
  if (changes && !changes.exists) {
    return (
      <span role="status" className="flex min-w-0 items-center gap-1.5 text-xs text-destructive" title={worktree.path}>
        <TriangleAlertIcon className="size-3.5 shrink-0" />
        <span className="truncate">Worktree folder is missing</span>
      </span>
    );
  }
  const totals = changes ? changeTotals(changes.files) : null;
  return (
    <span className="flex min-w-0 shrink items-center gap-1.5 text-xs text-muted-foreground" title={worktree.path}>
      <GitBranchIcon className="size-3.5 shrink-0" />
      <span data-worktree-branch className="min-w-0 truncate font-mono">
        {worktree.branch}
      </span>
      {totals && (
        <span data-worktree-counts className="shrink-0 font-mono tabular-nums">
          <span className="text-emerald-600 dark:text-emerald-400">+{totals.added}</span>{" "}
          <span className="text-red-600 dark:text-red-400">−{totals.removed}</span>
        </span>
      )}
    </span>
  );
}
