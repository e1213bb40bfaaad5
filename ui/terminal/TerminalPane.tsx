import { lazy, Suspense } from "react";
import { LoaderCircleIcon, TriangleAlertIcon } from "lucide-react";
import { useWorkspaceRecord } from "../model/queries";
import { StartingTerminal } from "./StartingOverlay";

// The widget's code (xterm.js, its add-ons, the screen analysis) loads with
// the first terminal shown, not before the first paint.
const TerminalView = lazy(() => import("./TerminalView").then((module) => ({ default: module.TerminalView })));

interface TerminalPaneProps {
  workspaceId: string;
  agentId: string | null;
  agentType: string;
  agentName: string;
  /** The task's own folder (its worktree), instead of the workspace's. */
  folder?: string;
  /** Whether that folder is gone; undefined until it has been looked for. */
  folderMissing?: boolean;
  conversationId?: string;
  onConversation: (conversationId: string) => void;
  firstPrompt?: string;
  onFirstPromptUsed?: () => void;
}

function PaneMessage({ text }: { text: string }) {
  return (
    <div data-drag-region className="flex h-full flex-col items-center justify-center gap-3 p-6 text-center">
      <TriangleAlertIcon className="size-8 text-destructive" />
      <p className="text-sm text-muted-foreground">{text}</p>
    </div>
  );
}

/** The terminal of the current agent, in the folder of its workspace. */
export function TerminalPane({
  workspaceId,
  agentId,
  agentType,
  agentName,
  folder,
  folderMissing,
  conversationId,
  onConversation,
  firstPrompt,
  onFirstPromptUsed,
}: TerminalPaneProps) {
  const workspace = useWorkspaceRecord(workspaceId);

  if (!workspace.$isLoaded) {
    if (workspace.loadingState === "loading") {
      return (
        <div className="flex h-full flex-col items-center justify-center gap-3 text-muted-foreground">
          <LoaderCircleIcon className="size-8 animate-spin" />
          <p className="text-sm">Loading workspace...</p>
        </div>
      );
    }
    return <PaneMessage text="Workspace not found" />;
  }
  if (!workspace.path) return <PaneMessage text="Workspace does not have a path configured" />;
  // Agents never start in a folder that is not there.
  if (folder && folderMissing) return <PaneMessage text={`This task's worktree folder is missing: ${folder}`} />;
  if (!agentId) return <PaneMessage text="No agent selected" />;
  const cwd = folder ?? workspace.path;
  if (folder && folderMissing === undefined) return <StartingTerminal cwd={cwd} />;
  return (
    <Suspense fallback={<StartingTerminal cwd={cwd} />}>
      <TerminalView
        agentId={agentId}
        agentType={agentType}
        cwd={cwd}
        agentName={agentName}
        conversationId={conversationId}
        onConversation={onConversation}
        firstPrompt={firstPrompt}
        onFirstPromptUsed={onFirstPromptUsed}
        workspaceId={workspaceId}
        host={workspace.host}
      />
    </Suspense>
  );
}
