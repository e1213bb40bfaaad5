import { BotIcon, SquareTerminalIcon } from "lucide-react";
import { EmptyState } from "../components/empty-state";
import { AgentSessionPane } from "../terminal/AgentSessionPane";
import { useAgent, useWorkspace } from "../base/selection";
import { ConnectPane } from "../remote/ConnectPane";
import { useConnectRequest } from "../remote/connectRequest";

export function AgentMainArea() {
  const { activeWorkspaceId } = useWorkspace();
  const { currentAgentId } = useAgent();
  const connecting = useConnectRequest();

  let content;
  if (connecting !== null) {
    content = <ConnectPane host={connecting} />;
  } else if (activeWorkspaceId === null) {
    content = (
      <EmptyState
        icon={SquareTerminalIcon}
        title="No Workspace Selected"
        description="Select a workspace to start an agent session"
      />
    );
  } else if (currentAgentId === null) {
    content = <EmptyState icon={BotIcon} title="No Agent Selected" description="Select an agent from a task to view its session" />;
  } else {
    content = <AgentSessionPane />;
  }

  return (
    // Not a drag region itself: a press in the terminal selects text.
    <main className="h-full overflow-hidden bg-background">
      {content}
    </main>
  );
}
