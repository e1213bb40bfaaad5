import { XIcon } from "lucide-react";
import { AgentTypeBadge } from "../agents/AgentTypeBadge";
import { Button } from "../components/button";
import { cn } from "../components/cn";
import { agentDisplayName, taskDisplayName } from "../model/displayNames";
import { useTaskRecord, useWorkspaceRecord } from "../model/queries";
import { clearFirstPrompt, recordConversation } from "../model/writes";
import { AgentStatusDot } from "../status/AgentStatusDot";
import { useAgentStatus } from "../status/useAgentStatus";
import { TaskTypeIcon } from "../tasks/TaskTypeIcon";
import { useWorktreeChanges } from "../worktrees/useWorktreeChanges";
import { worktreeOf } from "../worktrees/worktrees";
import { TerminalPane } from "./TerminalPane";

interface SplitPaneProps {
  workspaceId: string;
  taskId: string;
  agentId: string;
  focused: boolean;
  /** Changed to have the focused pane's terminal take the keyboard again. */
  focusRequest: number;
  /** Takes the pane away; the agent keeps running. */
  onClose: () => void;
}

/** One agent of the split view: its name, status and task over its live terminal. */
export function SplitPane({ workspaceId, taskId, agentId, focused, focusRequest, onClose }: SplitPaneProps) {
  const task = useTaskRecord(taskId);
  const workspace = useWorkspaceRecord(workspaceId);
  const agent = task.$isLoaded ? task.agents.find((each) => each.id === agentId) : undefined;
  const type = agent?.type ?? "claude-code-cli";
  const status = useAgentStatus(agentId, type, workspace.$isLoaded ? workspace.host : undefined);
  const worktree = task.$isLoaded ? worktreeOf(task) : null;
  const changes = useWorktreeChanges(worktree);
  const name = agent ? agentDisplayName(agent) : "";

  return (
    <section
      aria-label={name}
      data-split-pane={agentId}
      data-focused={focused || undefined}
      className="relative flex h-full min-w-0 flex-col overflow-hidden"
    >
      <header
        className={cn(
          "flex h-8 shrink-0 items-center gap-2 border-b pr-1 pl-2.5 transition-colors",
          focused ? "bg-muted" : "bg-background",
        )}
      >
        <AgentTypeBadge type={type} size="sm" />
        <span className={cn("min-w-0 shrink truncate text-[13px]", focused ? "font-medium text-foreground" : "text-muted-foreground")}>
          {name}
        </span>
        <AgentStatusDot status={status} />
        <span className="flex min-w-0 flex-1 items-center gap-1 text-xs text-muted-foreground">
          {task.$isLoaded && (
            <>
              <span aria-hidden className="shrink-0 px-0.5">·</span>
              <TaskTypeIcon type={task.type} />
              <span className="truncate">{taskDisplayName(task)}</span>
            </>
          )}
        </span>
        <Button
          variant="subtle"
          size="icon-sm"
          aria-label="Close Pane"
          data-pane-close
          title="Close pane (the agent keeps running)"
          className="size-6"
          onClick={onClose}
        >
          <XIcon className="size-3.5" />
        </Button>
      </header>
      <div className="min-h-0 flex-1">
        {/* The agent's type says what its session starts: nothing starts before the record is read. */}
        {agent && <TerminalPane
          workspaceId={workspaceId}
          agentId={agentId}
          agentType={agent.type}
          agentName={agent.name ?? ""}
          folder={worktree?.path}
          folderMissing={changes ? !changes.exists : undefined}
          conversationId={agent.conversationId}
          onConversation={(conversationId) => recordConversation(agent, conversationId)}
          firstPrompt={agent.firstPrompt}
          onFirstPromptUsed={() => clearFirstPrompt(agent)}
          focused={focused}
          focusRequest={focusRequest}
        />}
      </div>
      {/* Over the terminal's edge, so the focused pane reads at a glance in either theme. */}
      <div
        aria-hidden
        className={cn(
          "pointer-events-none absolute inset-0 z-10 transition-shadow",
          focused ? "shadow-[inset_0_0_0_2px_var(--primary)]" : "shadow-none",
        )}
      />
    </section>
  );
}
