import { lazy, memo, Suspense, useCallback, useEffect, useMemo, useState } from "react";
import { AlertCircleIcon } from "lucide-react";
import { cn } from "../components/cn";
import { Skeleton } from "../components/skeleton";
import { useRecordTree, type Tree, type Workspace } from "../model/queries";
import { useAnalytics } from "../services/analytics";
import { SettingsDialog, type SettingsSectionId } from "../settings/SettingsDialog";
import { useAboutRequests } from "../settings/useAboutRequests";
import { UpdateButton } from "../updates/UpdateButton";
import { AddWorkspaceDialog } from "../workspaces/AddWorkspaceDialog";
import { RenameWorkspaceDialog } from "../workspaces/RenameWorkspaceDialog";
import { WorkspaceScriptsDialog } from "../workspaces/WorkspaceScriptsDialog";
import { WorkspaceMenu } from "../workspaces/WorkspaceMenu";
import { PICTURE_ROWS, useLiveSidebar } from "./firstScreen";
import { useWorkspace } from "../base/selection";
import { NoWorkspaces, SidebarFrame, WorkspaceNav } from "./SidebarViews";
import { WorkspaceRow } from "./WorkspaceRow";
import { useWaitingCounts } from "../attention/AttentionProvider";
import { useUsage } from "../usage/UsageProvider";
import { summarize, formatDollars, localToday } from "../usage/usage";

// The chart library loads with the view, not with the window.
const UsageDialog = lazy(() => import("../usage/UsageView"));

interface WorkspaceSidebarProps {
  collapsed: boolean;
  onToggle: () => void;
  macOSForm: boolean;
}

export function WorkspaceSidebar({ collapsed, onToggle, macOSForm }: WorkspaceSidebarProps) {
  const account = useRecordTree();
  const [addOpen, setAddOpen] = useState(false);
  const [renamingId, setRenamingId] = useState<string | null>(null);
  const [scriptsId, setScriptsId] = useState<string | null>(null);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [usageOpen, setUsageOpen] = useState(false);
  const [settingsSection, setSettingsSection] = useState<SettingsSectionId>("appearance");
  const openSettings = (section: SettingsSectionId) => {
    setSettingsSection(section);
    setSettingsOpen(true);
  };
  useAboutRequests(() => openSettings("about"));
  const renaming = account.$isLoaded ? account.workspaces.find((w) => w.id === renamingId) : undefined;
  const scriptsOf = account.$isLoaded ? account.workspaces.find((w) => w.id === scriptsId) : undefined;

  return (
    <>
      <SidebarFrame
        collapsed={collapsed}
        macOSForm={macOSForm}
        onToggle={onToggle}
        onSettings={() => openSettings("appearance")}
        onUsage={() => setUsageOpen(true)}
        update={<UpdateButton collapsed={collapsed} macOSForm={macOSForm} />}
      >
        <SidebarBody
          account={account}
          collapsed={collapsed}
          vibrancy={macOSForm}
          onAdd={() => setAddOpen(true)}
          onRename={setRenamingId}
          onScripts={setScriptsId}
        />
      </SidebarFrame>
      <AddWorkspaceDialog open={addOpen} onOpenChange={setAddOpen} />
      {usageOpen && (
        <Suspense>
          <UsageDialog open={usageOpen} onOpenChange={setUsageOpen} />
        </Suspense>
      )}
      <SettingsDialog open={settingsOpen} onOpenChange={setSettingsOpen} initialSection={settingsSection} />
      {renaming?.$isLoaded && <RenameWorkspaceDialog workspace={renaming} onClose={() => setRenamingId(null)} />}
      {scriptsOf?.$isLoaded && <WorkspaceScriptsDialog workspace={scriptsOf} onClose={() => setScriptsId(null)} />}
    </>
  );
}

interface SidebarBodyProps {
  account: ReturnType<typeof useRecordTree>;
  collapsed: boolean;
  vibrancy: boolean;
  onAdd: () => void;
  onRename: (workspaceId: string) => void;
  onScripts: (workspaceId: string) => void;
}

function SidebarBody({ account, collapsed, vibrancy, onAdd, onRename, onScripts }: SidebarBodyProps) {
  const loading = !account.$isLoaded && account.loadingState === "loading";
  useLiveSidebar(!loading, account.$isLoaded ? account.workspaces : null, vibrancy);
  if (!account.$isLoaded) {
    if (loading) return <SidebarSkeleton collapsed={collapsed} />;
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

  if (account.workspaces.length === 0) return <NoWorkspaces collapsed={collapsed} vibrancy={vibrancy} onAdd={onAdd} />;
  return <WorkspaceList account={account} collapsed={collapsed} vibrancy={vibrancy} onAdd={onAdd} onRename={onRename} onScripts={onScripts} />;
}

// A long list draws the rows a screen can show in its first frame, and the
// rest a chunk a frame after it, so its start is as quick as a short list's.
const ROWS_AT_ONCE = PICTURE_ROWS;

function useRowsShown(count: number): number {
  const [shown, setShown] = useState(ROWS_AT_ONCE);
  useEffect(() => {
    if (shown >= count) return;
    const frame = requestAnimationFrame(() => setShown((now) => now + ROWS_AT_ONCE));
    return () => cancelAnimationFrame(frame);
  }, [shown, count]);
  return Math.min(shown, count);
}

function WorkspaceList({
  account,
  collapsed,
  vibrancy,
  onAdd,
  onRename,
  onScripts,
}: Omit<SidebarBodyProps, "account"> & { account: Tree }) {
  const { activeWorkspaceId, setActiveWorkspaceId } = useWorkspace();
  const analytics = useAnalytics();
  const waiting = useWaitingCounts().byWorkspace;
  const { agents, usages, prices } = useUsage();
  const today = localToday();
  const costs = useMemo(
    () => new Map(summarize(agents, usages, prices, today, 1).byWorkspace.map((row) => [row.key, row.cost])),
    [agents, usages, prices, today],
  );
  const shown = useRowsShown(account.workspaces.length);

  const select = useCallback(
    (workspaceId: string) => {
      setActiveWorkspaceId(workspaceId);
      analytics?.capture("Select Workspace", { $screen_name: "Workspaces" });
    },
    [setActiveWorkspaceId, analytics],
  );

  return (
    <WorkspaceNav collapsed={collapsed} vibrancy={vibrancy} onAdd={onAdd}>
      {account.workspaces.slice(0, shown).map((workspace) => (
        <WorkspaceItem
          key={workspace.id}
          workspace={workspace}
          active={workspace.id === activeWorkspaceId}
          collapsed={collapsed}
          vibrancy={vibrancy}
          waiting={waiting.get(workspace.id)}
          cost={costs.has(workspace.id) ? `Agents' cost ${formatDollars(costs.get(workspace.id)!.dollars)}` : undefined}
          onSelect={select}
          onRename={onRename}
          onScripts={onScripts}
        />
      ))}
    </WorkspaceNav>
  );
}

interface WorkspaceItemProps {
  workspace: Workspace;
  active: boolean;
  collapsed: boolean;
  vibrancy: boolean;
  waiting?: number;
  cost?: string;
  onSelect: (workspaceId: string) => void;
  onRename: (workspaceId: string) => void;
  onScripts: (workspaceId: string) => void;
}

// A change to one workspace, or to an agent deep in one, draws only its own row again.
const WorkspaceItem = memo(function WorkspaceItem({ workspace, onSelect, onRename, onScripts, ...row }: WorkspaceItemProps) {
  return (
    <WorkspaceMenu path={workspace.path} host={workspace.host} onRename={() => onRename(workspace.id)}
      onScripts={() => onScripts(workspace.id)}
    >
      <WorkspaceRow workspace={workspace} onSelect={() => onSelect(workspace.id)} {...row} />
    </WorkspaceMenu>
  );
});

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
