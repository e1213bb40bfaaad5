import { useCallback, useEffect, useState } from "react";
import { FolderGit2Icon, Trash2Icon } from "lucide-react";
import { Button } from "../components/button";
import { useRecordTree } from "../model/queries";
import { choose, message } from "../platform/dialog";
import { invoke } from "../platform/invoke";
import { confirmLoss, lossOf, type RemovalRisk } from "./worktrees";

interface KeptWorktree {
  path: string;
  bytes: number;
  branch: string | null;
}

function size(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const units = ["KB", "MB", "GB"];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${value < 10 ? value.toFixed(1) : Math.round(value)} ${units[unit]}`;
}

/** Worktrees the app made that no task holds any more, each with its size and a way to remove it. */
export function UnheldWorktrees() {
  const account = useRecordTree();
  const [kept, setKept] = useState<KeptWorktree[] | null>(null);
  const [removing, setRemoving] = useState<string | null>(null);

  const held = account.$isLoaded
    ? new Set(
        account.workspaces.flatMap((workspace) =>
          workspace.tasks.flatMap((task) => (task.worktreePath && task.worktreeRemovedAt === undefined ? [task.worktreePath] : [])),
        ),
      )
    : null;

  const refresh = useCallback(() => {
    invoke<KeptWorktree[]>("list_app_worktrees").then(setKept, (error: unknown) => {
      console.error("[Worktrees] Could not list the app's worktrees:", error);
      setKept([]);
    });
  }, []);
  useEffect(refresh, [refresh]);

  const remove = async (worktree: KeptWorktree) => {
    setRemoving(worktree.path);
    try {
      const risk = await invoke<RemovalRisk>("unheld_worktree_risk", { path: worktree.path });
      const lost = lossOf(risk, "that no other branch has");
      const question = `Remove the worktree of branch ${worktree.branch ?? "(none)"}? ${
        lost ? `It would lose ${lost}.` : "It has no uncommitted changes, and every commit of its branch is on another branch."
      }`;
      if ((await choose(question, ["Keep Worktree", "Remove Worktree"], { title: "Remove Worktree", kind: "warning" })) !== 1) return;
      if (lost && (await confirmLoss(lost)) !== 1) return;
      await invoke("remove_unheld_worktree", { path: worktree.path, force: lost !== "" });
    } catch (error) {
      await message(`The worktree could not be removed: ${typeof error === "string" ? error : String(error)}`, {
        title: "Remove Worktree",
        kind: "error",
      });
    } finally {
      setRemoving(null);
      refresh();
    }
  };

  const unheld = kept && held ? kept.filter((worktree) => !held.has(worktree.path)) : null;
  if (!unheld) return <p className="text-[13px] text-muted-foreground">Looking for worktrees…</p>;
  if (unheld.length === 0) return <p className="text-[13px] text-muted-foreground">Every worktree the app made belongs to a task.</p>;
  return (
    <ul aria-label="Unused worktrees" className="flex flex-col rounded-lg border p-1">
      {unheld.map((worktree) => (
        <li key={worktree.path} aria-label={worktree.path} className="flex items-center gap-3 rounded-md py-1 pr-1 pl-2 hover:bg-muted/60">
          <FolderGit2Icon className="size-4 shrink-0 text-muted-foreground" />
          <div className="flex min-w-0 flex-1 flex-col gap-0.5">
            <span className="truncate font-mono text-[13px]">{worktree.branch ?? "(no branch)"}</span>
            <span className="truncate text-xs text-muted-foreground" title={worktree.path}>
              {size(worktree.bytes)} · {worktree.path}
            </span>
          </div>
          <Button
            variant="destructive"
            size="icon-sm"
            aria-label="Remove Worktree"
            title="Remove Worktree"
            disabled={removing !== null}
            onClick={() => void remove(worktree)}
          >
            <Trash2Icon />
          </Button>
        </li>
      ))}
    </ul>
  );
}
