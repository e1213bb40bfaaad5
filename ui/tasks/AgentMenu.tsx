import { useRef, type ReactElement } from "react";
import { ArchiveIcon, Columns2Icon, PencilIcon } from "lucide-react";
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
} from "../components/context-menu";
import type { Agent } from "../model/schema";
import { useSplitView } from "../base/selection";
import { useAgentArchive } from "./archive";
import { useWorkspaceHost } from "./workspaceHost";

/** The right-click menu of an agent row. */
export function AgentMenu({ agent, onRename, children }: { agent: Agent; onRename: () => void; children: ReactElement }) {
  const { archiveAgent } = useAgentArchive(useWorkspaceHost());
  const { openBeside } = useSplitView();
  // The pane opened beside takes the keyboard; the menu must not hand it back to where it was.
  const paneOpened = useRef(false);
  return (
    <ContextMenu>
      <ContextMenuTrigger asChild>{children}</ContextMenuTrigger>
      <ContextMenuContent
        onCloseAutoFocus={(event) => {
          if (paneOpened.current) event.preventDefault();
          paneOpened.current = false;
        }}
      >
        <ContextMenuItem
          onSelect={() => {
            paneOpened.current = true;
            openBeside(agent.id);
          }}
        >
          <Columns2Icon />
          Open Beside
        </ContextMenuItem>
        <ContextMenuItem onSelect={onRename}>
          <PencilIcon />
          Rename Agent
        </ContextMenuItem>
        <ContextMenuSeparator />
        <ContextMenuItem destructive onSelect={() => void archiveAgent(agent)}>
          <ArchiveIcon />
          Archive Agent
        </ContextMenuItem>
      </ContextMenuContent>
    </ContextMenu>
  );
}
