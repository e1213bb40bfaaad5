import { useState } from "react";
import { AlertCircleIcon, FolderIcon, PanelLeftCloseIcon, PanelLeftOpenIcon, PlusIcon, SettingsIcon } from "lucide-react";
import { Button } from "../components/button";
import { cn } from "../components/cn";
import { Skeleton } from "../components/skeleton";
import { useWorkspaceList, type AccountWithWorkspaces } from "../model/queries";
import { useAnalytics } from "../services/analytics";
import { SettingsDialog, type SettingsSectionId } from "../settings/SettingsDialog";
import { useAboutRequests } from "../settings/useAboutRequests";
import { UpdateButton } from "../updates/UpdateButton";
import { AddWorkspaceDialog } from "../workspaces/AddWorkspaceDialog";
import { RenameWorkspaceDialog } from "../workspaces/RenameWorkspaceDialog";
import { WorkspaceMenu } from "../workspaces/WorkspaceMenu";
import { useFirstPaintMark } from "./firstPaint";
import { useWorkspace } from "./selection";
import { WorkspaceRow } from "./WorkspaceRow";

interface WorkspaceSidebarProps {
  collapsed: boolean;
  onToggle: () => void;
  macOSForm: boolean;
}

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

export function WorkspaceSidebar({ collapsed, onToggle, macOSForm }: WorkspaceSidebarProps) {
  const account = useWorkspaceList();
  const [addOpen, setAddOpen] = useState(false);
  const [renamingId, setRenamingId] = useState<string | null>(null);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [settingsSection, setSettingsSection] = useState<SettingsSectionId>("appearance");
  const openSettings = (section: SettingsSectionId) => {
    setSettingsSection(section);
    setSettingsOpen(true);
  };
  useAboutRequests(() => openSettings("about"));
  const renaming = account.$isLoaded ? account.root.workspaces.find((w) => w.$jazz.id === renamingId) : undefined;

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
        <SidebarBody
          account={account}
          collapsed={collapsed}
          vibrancy={macOSForm}
          onAdd={() => setAddOpen(true)}
          onRename={setRenamingId}
        />
      </div>

      <footer
        data-drag-region
        className={cn(
          "flex shrink-0 flex-col gap-0.5 border-t py-2",
          macOSForm ? "border-black/10 dark:border-white/10" : "border-sidebar-border",
          collapsed ? "items-center px-1" : "px-2",
        )}
      >
        <UpdateButton collapsed={collapsed} macOSForm={macOSForm} />
        <Button
          variant={macOSForm ? "vibrancy" : "subtle"}
          size={collapsed ? "icon-sm" : "row"}
          aria-label="Settings"
          title={collapsed ? "Settings" : undefined}
          onClick={() => openSettings("appearance")}
        >
          <SettingsIcon />
          {!collapsed && "Settings"}
        </Button>
      </footer>

      <AddWorkspaceDialog open={addOpen} onOpenChange={setAddOpen} />
      <SettingsDialog open={settingsOpen} onOpenChange={setSettingsOpen} initialSection={settingsSection} />
      {renaming?.$isLoaded && <RenameWorkspaceDialog workspace={renaming} onClose={() => setRenamingId(null)} />}
    </aside>
  );
}

interface SidebarBodyProps {
  account: ReturnType<typeof useWorkspaceList>;
  collapsed: boolean;
  vibrancy: boolean;
  onAdd: () => void;
  onRename: (workspaceId: string) => void;
}

function SidebarBody({ account, collapsed, vibrancy, onAdd, onRename }: SidebarBodyProps) {
  useFirstPaintMark("kestrum:sidebar-painted", account.$isLoaded);
  if (!account.$isLoaded) {
    if (account.$jazz.loadingState === "loading") return <SidebarSkeleton collapsed={collapsed} />;
    return collapsed ? (
      <div className="flex justify-center pt-2" title="Unable to load workspaces">
        <span className="flex size-8 items-center justify-center rounded-full bg-destructive/10 text-destructive">
          <AlertCircleIcon className="size-4" />
        </span>
      </div>
    ) : (
      <div className="flex flex-col items-center gap-1 px-3 pt-10 text-center">
        <AlertCircleIcon className="mb-2 size-5 text-destructive" />
        <p className="text-[13px] font-medium">Unable to load workspaces</p>
        <p className={cn("text-xs", vibrancy ? "vibrancy-text-muted" : "text-muted-foreground")}>Please try again later</p>
      </div>
    );
  }

  const workspaces = account.root.workspaces;
  if (workspaces.length === 0) {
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

  return (
    <WorkspaceList account={account} collapsed={collapsed} vibrancy={vibrancy} onAdd={onAdd} onRename={onRename} />
  );
}

function WorkspaceList({
  account,
  collapsed,
  vibrancy,
  onAdd,
  onRename,
}: Omit<SidebarBodyProps, "account"> & { account: AccountWithWorkspaces }) {
  const { activeWorkspaceId, setActiveWorkspaceId } = useWorkspace();
  const analytics = useAnalytics();

  const select = (workspaceId: string) => {
    setActiveWorkspaceId(workspaceId);
    analytics?.capture("Select Workspace", { $screen_name: "Workspaces" });
  };

  return (
    <nav aria-label="Workspaces" className={cn("flex flex-col", collapsed ? "items-center gap-2 pt-1" : "gap-0.5")}>
      {account.root.workspaces.map((workspace) => (
        <WorkspaceMenu key={workspace.$jazz.id} path={workspace.path} onRename={() => onRename(workspace.$jazz.id)}>
          <WorkspaceRow
            workspace={workspace}
            active={workspace.$jazz.id === activeWorkspaceId}
            collapsed={collapsed}
            vibrancy={vibrancy}
            onSelect={() => select(workspace.$jazz.id)}
          />
        </WorkspaceMenu>
      ))}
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

function SidebarSkeleton({ collapsed }: { collapsed: boolean }) {
  return (
    <div aria-busy className={cn("flex flex-col", collapsed ? "items-center gap-2 pt-1" : "gap-0.5")}>
      {[0, 1, 2].map((row) =>
        collapsed ? (
          <Skeleton key={row} className="size-8 rounded-full" />
        ) : (
          <div key={row} className="flex items-start gap-2.5 px-2 py-1.5">
            <Skeleton className="mt-0.5 size-4" />
            <div className="flex flex-1 flex-col gap-1.5">
              <Skeleton className="h-3.5 w-3/5" />
              <Skeleton className="h-2.5 w-4/5" />
            </div>
          </div>
        ),
      )}
    </div>
  );
}
