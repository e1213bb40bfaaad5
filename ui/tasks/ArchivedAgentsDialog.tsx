import { RefreshCcwIcon } from "lucide-react";
import { AgentTypeBadge } from "../agents/AgentTypeBadge";
import { getAgentTypeDisplayName } from "../agents/agentTypeRegistry";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../components/dialog";
import type { Task } from "../model/queries";
import type { Agent } from "../model/schema";
import { useAnalytics } from "../services/analytics";
import { formatTimeAgo } from "../base/formatTimeAgo";
import { useAgentArchive } from "./archive";
import { agentDisplayName, taskDisplayName } from "../model/displayNames";
import { RowIconButton } from "./RowIconButton";

/** The task's archived agents, to restore. Mounted only while open. */
export function ArchivedAgentsDialog({ task, onClose }: { task: Task; onClose: () => void }) {
  const archived = task.agents
    .filter((agent) => agent.archivedAt !== undefined)
    .sort((a, b) => b.archivedAt! - a.archivedAt!);

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="max-w-[425px]">
        <DialogHeader>
          <DialogTitle>Archived Agents</DialogTitle>
          <DialogDescription>
            Archived agents for "{taskDisplayName(task)}". Restore agents to make them active again.
          </DialogDescription>
        </DialogHeader>
        {archived.length === 0 ? (
          <p className="py-6 text-center text-xs text-muted-foreground">No archived agents</p>
        ) : (
          <ul className="-mx-2 flex max-h-[300px] flex-col gap-0.5 overflow-y-auto">
            {archived.map((agent) => (
              <ArchivedAgentRow key={agent.id} agent={agent} />
            ))}
          </ul>
        )}
      </DialogContent>
    </Dialog>
  );
}

function ArchivedAgentRow({ agent }: { agent: Agent }) {
  const analytics = useAnalytics();
  const { unarchiveAgent } = useAgentArchive();

  const restore = () => {
    unarchiveAgent(agent);
    analytics?.capture("Restore Agent", { $screen_name: "Agents/Archived" });
  };

  return (
    <li
      data-archived-agent-id={agent.id}
      className="group flex items-center gap-2.5 rounded-md px-2 py-1.5 hover:bg-muted/60"
    >
      <span className="flex opacity-50">
        <AgentTypeBadge type={agent.type} />
      </span>
      <span className="flex min-w-0 flex-1 flex-col">
        <span className="truncate text-[13px] leading-5">{agentDisplayName(agent)}</span>
        <span className="truncate text-[11px] leading-4 text-muted-foreground">
          {getAgentTypeDisplayName(agent.type)} · {formatTimeAgo(agent.archivedAt!)}
        </span>
      </span>
      <RowIconButton label="Restore agent" onClick={restore} revealOnHover>
        <RefreshCcwIcon />
      </RowIconButton>
    </li>
  );
}
