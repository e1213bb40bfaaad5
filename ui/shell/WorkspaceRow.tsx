import { FolderIcon, ServerIcon } from "lucide-react";
import { WaitingCount } from "../attention/WaitingCount";
import { cn } from "../components/cn";
import type { Workspace } from "../model/schema";
import { WorkspaceInitials } from "../workspaces/WorkspaceInitials";

/**
 * Splits a path at its last slash or backslash: the head may be cut short,
 * the tail (that separator and the last element) is always shown whole.
 */
export function splitPath(path: string): { head: string; tail: string } {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  if (cut < 0) return { head: "", tail: path };
  return { head: path.slice(0, cut), tail: path.slice(cut) };
}

/** What a row shows of its workspace. */
export type WorkspaceFacts = Pick<Workspace, "name" | "path" | "initials"> & { host?: string };

interface WorkspaceRowProps {
  workspace: WorkspaceFacts;
  active: boolean;
  collapsed: boolean;
  vibrancy: boolean;
  onSelect: () => void;
  /** Its agents waiting for input: a count at the row's end, or on the initials' corner when collapsed. */
  waiting?: number;
  /** What its agents cost, for the row's tooltip. */
  cost?: string;
}

export function WorkspaceRow({ workspace, active, collapsed, vibrancy, onSelect, waiting = 0, cost }: WorkspaceRowProps) {
  if (collapsed) {
    return (
      <button
        type="button"
        title={cost ? `${workspace.name} · ${cost}` : workspace.name}
        aria-label={workspace.name}
        aria-current={active || undefined}
        onClick={onSelect}
        className="relative mx-auto flex rounded-full outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50"
      >
        <WorkspaceInitials
          initials={workspace.initials}
          size={32}
          className={cn(active && "ring-2 ring-ring ring-offset-2 ring-offset-sidebar", !active && "opacity-80 hover:opacity-100")}
        />
        <WaitingCount count={waiting} className="absolute -top-1 -right-1.5" />
      </button>
    );
  }

  const { head, tail } = splitPath(workspace.path);
  return (
    <button
      type="button"
      aria-current={active || undefined}
      title={cost}
      onClick={onSelect}
      className={cn(
        "flex w-full items-start gap-2.5 rounded-md px-2 py-1.5 text-left outline-none transition-colors",
        "focus-visible:ring-[3px] focus-visible:ring-ring/50",
        vibrancy
          ? cn("vibrancy-text", active ? "vibrancy-bg-active" : "vibrancy-bg-hover")
          : active
            ? "bg-sidebar-accent text-sidebar-accent-foreground shadow-[inset_0_0_0_1px_var(--sidebar-border)]"
            : "hover:bg-sidebar-accent/60",
      )}
    >
      {(() => {
        const Icon = workspace.host ? ServerIcon : FolderIcon;
        return (
          <Icon
            className={cn("mt-0.5 size-4 shrink-0", active ? "text-primary" : vibrancy ? "vibrancy-text-muted" : "text-muted-foreground")}
          />
        );
      })()}
      <span className="flex min-w-0 flex-1 flex-col gap-0.5">
        <span className="truncate text-[13px] leading-5 font-medium">{workspace.name}</span>
        <span
          title={workspace.host ? `${workspace.host}:${workspace.path}` : workspace.path}
          className={cn("flex min-w-0 items-center text-[11px] leading-4", vibrancy ? "vibrancy-text-subtle" : "text-muted-foreground")}
        >
          {workspace.host && (
            <span
              data-workspace-host={workspace.host}
              className="mr-1 max-w-[45%] shrink-0 truncate rounded-sm border border-current/25 px-1 text-[10px] leading-[14px] font-medium"
            >
              {workspace.host}
            </span>
          )}
          <span className="truncate">{head}</span>
          <span className="shrink-0 whitespace-pre">{tail}</span>
        </span>
      </span>
      <WaitingCount count={waiting} className="mt-0.5" />
    </button>
  );
}
