import { useEffect, useState } from "react";
import { worktreeChanges, type Worktree, type WorktreeChanges } from "./worktrees";

// The background poll's cadence.
export const WORKTREE_REFRESH_MS = 3000;

/**
 * The worktree's changes, read again on the background poll's cadence while
 * the task is on screen: one host call (two git runs) per refresh.
 */
export function useWorktreeChanges(worktree: Worktree | null): WorktreeChanges | null {
  const [changes, setChanges] = useState<WorktreeChanges | null>(null);
  const key = worktree ? `${worktree.path}\n${worktree.baseCommit}` : null;

  useEffect(() => {
    setChanges(null);
    if (!worktree) return;
    let live = true;
    let reading = false;
    const read = async () => {
      if (reading) return;
      reading = true;
      try {
        const next = await worktreeChanges(worktree);
        if (live) setChanges(next);
      } catch (error) {
        console.error("[Worktree] Could not read the changes:", error);
        // git could not tell; the folder is there, so its agents may start.
        if (live) setChanges((known) => known ?? { exists: true, files: [] });
      } finally {
        reading = false;
      }
    };
    void read();
    const interval = setInterval(() => void read(), WORKTREE_REFRESH_MS);
    return () => {
      live = false;
      clearInterval(interval);
    };
    // The worktree is the same while its key is.
  }, [key]);

  return changes;
}
