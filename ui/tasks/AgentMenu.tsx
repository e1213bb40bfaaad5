import type { ReactElement } from "react";
import { ArchiveIcon, PencilIcon } from "lucide-react";
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
} from "../components/context-menu";
import type { Agent } from "../model/schema";
import { useAgentArchive } from "./archive";
import { useWorkspaceHost } from "./workspaceHost";

/** The right-click menu of an agent row. */
export function AgentMenu({ agent, onRename, children }: { agent: Agent; onRename: () => void; children: ReactElement }) {
  const { archiveAgent } = useAgentArchive(useWorkspaceHost());
  return (
    <ContextMenu>
      <ContextMenuTrigger asChild>{children}</ContextMenuTrigger>
      <ContextMenuContent>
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
