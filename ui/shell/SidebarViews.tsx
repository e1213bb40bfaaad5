// The sidebar's parts that draw from plain facts: the frame, the empty list
// and the list's rows. The live sidebar and the first-screen picture both draw
// with them, so the picture looks as the list will.
import type { ReactNode } from "react";
import { ChartColumnIcon, FolderIcon, PanelLeftCloseIcon, PanelLeftOpenIcon, PlusIcon, SettingsIcon } from "lucide-react";
import { Button } from "../components/button";
import { cn } from "../components/cn";

function ToggleButton({ collapsed, onToggle, vibrancy }: { collapsed: boolean; onToggle: () => void; vibrancy: boolean }) {
  return (
    <Button
      variant={vibrancy ? "vibrancy" : "subtle"}
      size="icon-sm"
      aria-label={collapsed ? "Expand Sidebar" : "Collapse Sidebar"}
      title={collapsed ? "Expand Sidebar" : "Collapse Sidebar"}
      onClick={onToggle}
    >
      {collapsed ? <PanelLeftOpenIcon /> : <PanelLeftCloseIcon />}
    </Button>
  );
}

interface SidebarFrameProps {
  collapsed: boolean;
  macOSForm: boolean;
  onToggle: () => void;
  onSettings: () => void;
  /** Opens the Usage view; the first-screen picture has none. */
  onUsage?: () => void;
  /** The found update's entry above Settings, if any. */
  update: ReactNode;
  children: ReactNode;
}

/** The sidebar around its list: heading, collapse toggle and footer. */
export function SidebarFrame({ collapsed, macOSForm, onToggle, onSettings, onUsage, update, children }: SidebarFrameProps) {
  return (
    <aside
      data-drag-region
      className={cn(
        "flex h-full flex-col",
        macOSForm ? "vibrancy-text bg-transparent" : "bg-sidebar text-sidebar-foreground",
      )}
    >
      {macOSForm && (
        <div data-drag-region className={cn("flex h-8 shrink-0 items-center px-2", collapsed ? "justify-start pl-[82px]" : "justify-end")}>
          <ToggleButton collapsed={collapsed} onToggle={onToggle} vibrancy />
        </div>
      )}
      {!(macOSForm && collapsed) && (
        <header
          data-drag-region
          className={cn("flex h-11 shrink-0 items-center", collapsed ? "justify-center" : "justify-between pr-2 pl-4")}
        >
          {!collapsed && (
            <h2
              className={cn(
                "font-heading text-[11px] font-semibold tracking-[0.08em] uppercase",
                macOSForm ? "vibrancy-text-muted" : "text-muted-foreground",
              )}
            >
              Workspaces
            </h2>
          )}
          {!macOSForm && <ToggleButton collapsed={collapsed} onToggle={onToggle} vibrancy={false} />}
        </header>
      )}

      <div data-drag-region className={cn("min-h-0 flex-1 overflow-y-auto", collapsed ? "px-1 py-1" : "px-2 py-1")}>
        {children}
      </div>

      <footer
        data-drag-region
        className={cn(
          "flex shrink-0 flex-col gap-0.5 border-t py-2",
          macOSForm ? "border-black/10 dark:border-white/10" : "border-sidebar-border",
          collapsed ? "items-center px-1" : "px-2",
        )}
      >
        {update}
        {onUsage && (
          <Button
            variant={macOSForm ? "vibrancy" : "subtle"}
            size={collapsed ? "icon-sm" : "row"}
            aria-label="Usage"
            title={collapsed ? "Usage" : undefined}
            onClick={onUsage}
          >
            <ChartColumnIcon />
            {!collapsed && "Usage"}
          </Button>
        )}
        <Button
          variant={macOSForm ? "vibrancy" : "subtle"}
          size={collapsed ? "icon-sm" : "row"}
          aria-label="Settings"
          title={collapsed ? "Settings" : undefined}
          onClick={onSettings}
        >
          <SettingsIcon />
          {!collapsed && "Settings"}
        </Button>
      </footer>
    </aside>
  );
}

interface ListViewProps {
  collapsed: boolean;
  vibrancy: boolean;
  onAdd: () => void;
}

export function NoWorkspaces({ collapsed, vibrancy, onAdd }: ListViewProps) {
  return collapsed ? (
    <div className="flex justify-center pt-1">
      <button
        type="button"
        aria-label="Add Workspace"
        title="Add Workspace"
        onClick={onAdd}
        className={cn(
          "flex size-8 items-center justify-center rounded-full border border-dashed outline-none transition-colors",
          "focus-visible:ring-[3px] focus-visible:ring-ring/50",
          vibrancy
            ? "vibrancy-text-muted vibrancy-bg-hover border-current"
            : "border-muted-foreground/40 text-muted-foreground hover:border-foreground/60 hover:text-foreground",
        )}
      >
        <PlusIcon className="size-4" />
      </button>
    </div>
  ) : (
    <div className="flex flex-col items-center gap-3 px-3 pt-10 text-center">
      <FolderIcon className={cn("size-6", vibrancy ? "vibrancy-text-subtle" : "text-muted-foreground/70")} />
      <p className={cn("text-xs", vibrancy ? "vibrancy-text-muted" : "text-muted-foreground")}>No workspaces yet</p>
      <Button variant="outline" size="sm" onClick={onAdd}>
        Add Workspace
      </Button>
    </div>
  );
}

/** The list's rows, then its Add Workspace button. */
export function WorkspaceNav({ collapsed, vibrancy, onAdd, children }: ListViewProps & { children: ReactNode }) {
  return (
    <nav aria-label="Workspaces" className={cn("flex flex-col", collapsed ? "items-center gap-2 pt-1" : "gap-0.5")}>
      {children}
      {collapsed ? (
        <Button
          variant={vibrancy ? "vibrancy" : "subtle"}
          size="icon-sm"
          aria-label="Add Workspace"
          title="Add Workspace"
          onClick={onAdd}
        >
          <PlusIcon />
        </Button>
      ) : (
        <Button variant={vibrancy ? "vibrancy" : "subtle"} size="row" onClick={onAdd} className="mt-1">
          <PlusIcon />
          Add Workspace
        </Button>
      )}
    </nav>
  );
}

