import { AgentTypeBadge } from "../agents/AgentTypeBadge";
import { getAgentTypeDisplayName } from "../agents/agentTypeRegistry";
import { cn } from "../components/cn";
import type { Agent } from "../model/schema";
import { useAnalytics } from "../services/analytics";
import { useAgent, useTask } from "../base/selection";
import { AgentStatusDot } from "../status/AgentStatusDot";
import { useAgentStatus } from "../status/useAgentStatus";
import { AgentMenu } from "./AgentMenu";
import { useWorkspaceHost } from "./workspaceHost";
import { agentDisplayName } from "../model/displayNames";
import { useUsage } from "../usage/UsageProvider";
import { usageTitle } from "../usage/usage";

/** What a dragged agent row carries: the agent's id. */
export const AGENT_DRAG_TYPE = "application/x-kestrum-agent";

interface AgentRowProps {
  taskId: string;
  agent: Agent;
  onRename: () => void;
}

/** One active agent in the task list; while shown, the session monitor follows it. */
export function AgentRow({ taskId, agent, onRename }: AgentRowProps) {
  const analytics = useAnalytics();
  const { setCurrentTaskId } = useTask();
  const { currentAgentId, setCurrentAgentId } = useAgent();
  const status = useAgentStatus(agent.id, agent.type, useWorkspaceHost());
  const current = currentAgentId === agent.id;
  const { usages, prices } = useUsage();
  const usage = usages.get(agent.id);

  const select = () => {
    setCurrentTaskId(taskId);
    setCurrentAgentId(agent.id);
    analytics?.capture("Select Agent", { $screen_name: "Tasks" });
  };

  return (
    <AgentMenu agent={agent} onRename={onRename}>
      <button
        type="button"
        data-agent-id={agent.id}
        data-conversation={agent.conversationId}
        aria-current={current || undefined}
        title={usage && usage.files > 0 ? usageTitle(usage, prices) : undefined}
        onClick={select}
        draggable
        onDragStart={(event) => {
          event.dataTransfer.setData(AGENT_DRAG_TYPE, agent.id);
          event.dataTransfer.effectAllowed = "copy";
        }}
        className={cn(
          "flex w-full items-center gap-2.5 rounded-md px-2 py-1 text-left outline-none transition-colors",
          "focus-visible:ring-[3px] focus-visible:ring-ring/50",
          current ? "bg-muted shadow-[inset_0_0_0_1px_var(--border)]" : "hover:bg-muted/60 data-[state=open]:bg-muted/60",
        )}
      >
        <AgentTypeBadge type={agent.type} />
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="truncate text-[13px] leading-5">{agentDisplayName(agent)}</span>
          <span className="truncate text-[11px] leading-4 text-muted-foreground">{getAgentTypeDisplayName(agent.type)}</span>
        </span>
        <AgentStatusDot status={status} />
      </button>
    </AgentMenu>
  );
}
