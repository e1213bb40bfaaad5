import { useEffect, useState } from "react";
import { worktreeChanges, type Worktree, type WorktreeChanges } from "./worktrees";

// The background poll's cadence.
export const WORKTREE_REFRESH_MS = 3000;

/**
 * The worktree's changes, read again on the background poll's cadence while
 * the task is on screen: one host call (two git runs) per refresh. A refresh
 * that took long waits longer before the next, so a worktree with thousands
 * of changed files keeps git busy a quarter of the time at most.
 */
export function useWorktreeChanges(worktree: Worktree | null): WorktreeChanges | null {
  const [changes, setChanges] = useState<WorktreeChanges | null>(null);
  const key = worktree ? `${worktree.path}\n${worktree.baseCommit}` : null;

  useEffect(() => {
    setChanges(null);
    if (!worktree) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const read = async () => {
      const started = performance.now();
      try {
        const next = await worktreeChanges(worktree);
        if (live) setChanges(next);
      } catch (error) {
        console.error("[Worktree] Could not read the changes:", error);
        // git could not tell; the folder is there, so its agents may start.
        if (live) setChanges((known) => known ?? { exists: true, files: [] });
      }
      if (live) timer = setTimeout(() => void read(), Math.max(WORKTREE_REFRESH_MS, 3 * (performance.now() - started)));
    };
    void read();
    return () => {
      live = false;
      clearTimeout(timer);
    };
    // The worktree is the same while its key is.
  }, [key]);

  return changes;
}
