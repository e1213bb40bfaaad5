import { FolderIcon, SquareTerminalIcon } from "lucide-react";
import { EmptyState } from "../components/empty-state";
import { useAgent, useWorkspace } from "./selection";

export function AgentMainArea() {
  const { activeWorkspaceId } = useWorkspace();
  const { currentAgentId } = useAgent();

  let content = null;
  if (activeWorkspaceId === null) {
    content = <EmptyState icon={FolderIcon} title="No Workspace Selected" description="Select a workspace to view its agents" />;
  } else if (currentAgentId === null) {
    content = <EmptyState icon={SquareTerminalIcon} title="No Agent Selected" description="Select an agent from the task list" />;
  }
  // Otherwise the session pane of the current task and agent renders here.

  return (
    <main data-drag-region className="h-full overflow-hidden bg-background">
      {content}
    </main>
  );
}
