import { useState, type DragEvent } from "react";
import { BotIcon, SquareTerminalIcon } from "lucide-react";
import { EmptyState } from "../components/empty-state";
import { cn } from "../components/cn";
import { AgentSessionPane } from "../terminal/AgentSessionPane";
import { AGENT_DRAG_TYPE } from "../tasks/AgentRow";
import { useSplitView, useWorkspace } from "../base/selection";
import { ConnectPane } from "../remote/ConnectPane";
import { useConnectRequest } from "../remote/connectRequest";
import { SplitArea } from "./SplitArea";
import { usePanePlaces } from "./usePanePlaces";

const carriesAgent = (event: DragEvent) => event.dataTransfer.types.includes(AGENT_DRAG_TYPE);

export function AgentMainArea() {
  const { activeWorkspaceId } = useWorkspace();
  const { openBeside } = useSplitView();
  const { places, focused } = usePanePlaces();
  const connecting = useConnectRequest();
  const [dropping, setDropping] = useState(false);

  let content;
  if (connecting !== null) {
    content = <ConnectPane host={connecting} />;
  } else if (places.length === 1) {
    content = <AgentSessionPane workspaceId={places[0]!.workspaceId} taskId={places[0]!.taskId} />;
  } else if (places.length > 1) {
    content = <SplitArea places={places} focused={focused} />;
  } else if (activeWorkspaceId === null) {
    content = (
      <EmptyState
        icon={SquareTerminalIcon}
        title="No Workspace Selected"
        description="Select a workspace to start an agent session"
      />
    );
  } else {
    content = <EmptyState icon={BotIcon} title="No Agent Selected" description="Select an agent from a task to view its session" />;
  }

  // An agent row dropped here opens beside the agents shown.
  const onDragOver = (event: DragEvent) => {
    if (!carriesAgent(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
    setDropping(true);
  };
  const onDrop = (event: DragEvent) => {
    setDropping(false);
    const agentId = event.dataTransfer.getData(AGENT_DRAG_TYPE);
    if (!agentId) return;
    event.preventDefault();
    openBeside(agentId);
  };

  return (
    // Not a drag region itself: a press in the terminal selects text.
    <main
      className="relative h-full overflow-hidden bg-background"
      onDragOver={onDragOver}
      onDragLeave={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setDropping(false);
      }}
      onDrop={onDrop}
    >
      {content}
      <div
        aria-hidden
        data-drop-target={dropping ? "shown" : "hidden"}
        className={cn(
          "pointer-events-none absolute inset-2 z-20 flex items-center justify-center rounded-lg border-2 border-dashed border-primary bg-primary/10 text-sm font-medium text-foreground transition-opacity",
          dropping ? "opacity-100" : "opacity-0",
        )}
      >
        <span className="rounded-md bg-background px-3 py-1.5 shadow-sm">Open beside</span>
      </div>
    </main>
  );
}
