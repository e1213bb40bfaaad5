import { useEffect, useState } from "react";
import { ArchiveIcon, FileDiffIcon } from "lucide-react";
import { AgentTypeBadge } from "../agents/AgentTypeBadge";
import { Button } from "../components/button";
import { cn } from "../components/cn";
import { useTaskAgents } from "../model/queries";
import type { Agent } from "../model/schema";
import { recordConversation } from "../model/writes";
import { useAgent, useTask, useWorkspace } from "../base/selection";
import { ArchivedAgentsDialog } from "../tasks/ArchivedAgentsDialog";
import { TaskTypeIcon } from "../tasks/TaskTypeIcon";
import { ChangesView } from "../worktrees/ChangesView";
import { useWorktreeChanges } from "../worktrees/useWorktreeChanges";
import { WorktreeBadge } from "../worktrees/WorktreeBadge";
import { worktreeOf } from "../worktrees/worktrees";
import { AgentUsageBadge } from "../usage/AgentUsageBadge";
import { TerminalPane } from "./TerminalPane";

/** The current task's header with a tab per agent, over the current agent's terminal. */
export function AgentSessionPane() {
  const { activeWorkspaceId } = useWorkspace();
  const { currentTaskId } = useTask();
  const { currentAgentId, setCurrentAgentId } = useAgent();
  const task = useTaskAgents(currentTaskId ?? undefined);
  const [archivedOpen, setArchivedOpen] = useState(false);
  // The Changes tab of a worktree task, shown instead of the agent's terminal.
  const [changesShown, setChangesShown] = useState(false);

  const agents: Agent[] = task.$isLoaded ? task.agents.filter((agent) => agent.$isLoaded && agent.archivedAt === undefined) : [];
  const archivedCount = task.$isLoaded ? task.agents.filter((agent) => agent.$isLoaded && agent.archivedAt !== undefined).length : 0;
  const current = agents.find((agent) => agent.$jazz.id === currentAgentId);
  const worktree = task.$isLoaded ? worktreeOf(task) : null;
  const changes = useWorktreeChanges(worktree);
  const showingChanges = changesShown && worktree !== null;
  useEffect(() => setChangesShown(false), [currentTaskId]);

  return (
    <div className="flex h-full flex-col">
      <header data-drag-region className="flex min-h-12 shrink-0 items-center gap-3 border-b px-3">
        <div className="flex shrink-0 items-center gap-1.5 rounded-md bg-muted px-2 py-1 text-[13px] font-medium">
          <TaskTypeIcon type={task.$isLoaded ? task.type : "local"} />
          <span className={cn("max-w-48 truncate", task.$isLoaded && !task.name && "italic text-muted-foreground")}>
            {task.$isLoaded ? (task.name ?? "Unnamed Task") : "Loading..."}
          </span>
        </div>
        <div aria-hidden className="h-5 w-px shrink-0 bg-border" />
        <nav aria-label="Agents" className="flex min-w-0 flex-1 items-center gap-1 overflow-x-auto">
          {agents.length === 0 ? (
            <span className="text-xs text-muted-foreground italic">No agents</span>
          ) : (
            agents.map((agent) => {
              const active = agent.$jazz.id === currentAgentId && !showingChanges;
              return (
                <button
                  key={agent.$jazz.id}
                  type="button"
                  role="tab"
                  aria-selected={active}
                  data-agent-tab={agent.$jazz.id}
                  onClick={() => {
                    setChangesShown(false);
                    setCurrentAgentId(agent.$jazz.id);
                  }}
                  className={cn(
                    // Tabs give up width before the list scrolls; names truncate.
                    "flex h-7 min-w-20 shrink items-center gap-1.5 rounded-md px-2 text-[13px] outline-none transition-colors",
                    "focus-visible:ring-[3px] focus-visible:ring-ring/50",
                    active
                      ? "bg-muted font-medium text-foreground shadow-[inset_0_0_0_1px_var(--border)]"
                      : "text-muted-foreground hover:bg-muted/60 hover:text-foreground",
                  )}
                >
                  <AgentTypeBadge type={agent.type} size="sm" />
                  <span className="min-w-0 max-w-40 truncate">{agent.name ?? "Unnamed Agent"}</span>
                </button>
              );
            })
          )}
          {worktree && (
            <button
              type="button"
              role="tab"
              aria-selected={showingChanges}
              onClick={() => setChangesShown(true)}
              className={cn(
                "flex h-7 shrink-0 items-center gap-1.5 rounded-md px-2 text-[13px] outline-none transition-colors",
                "focus-visible:ring-[3px] focus-visible:ring-ring/50",
                showingChanges
                  ? "bg-muted font-medium text-foreground shadow-[inset_0_0_0_1px_var(--border)]"
                  : "text-muted-foreground hover:bg-muted/60 hover:text-foreground",
              )}
            >
              <FileDiffIcon className="size-3.5" />
              Changes
              {changes && changes.files.length > 0 && (
                <span className="rounded bg-muted-foreground/15 px-1 text-[11px] tabular-nums">{changes.files.length}</span>
              )}
            </button>
          )}
        </nav>
        {current && !showingChanges && <AgentUsageBadge agentId={current.$jazz.id} />}
        <Button
          variant="subtle"
          size="icon-sm"
          aria-label="View archived agents"
          title="View archived agents"
          disabled={archivedCount === 0}
          onClick={() => setArchivedOpen(true)}
        >
          <ArchiveIcon />
        </Button>
      </header>
      {worktree && (
        <div className="flex h-7 shrink-0 items-center border-b px-3">
          <WorktreeBadge worktree={worktree} changes={changes} />
        </div>
      )}
      <div className="min-h-0 flex-1">
        {showingChanges && worktree && <ChangesView worktree={worktree} changes={changes} />}
        {!showingChanges && activeWorkspaceId && (
          <TerminalPane
            workspaceId={activeWorkspaceId}
            agentId={currentAgentId}
            // An agent outside the list (archived meanwhile) still needs a type to detect with.
            agentType={current?.type ?? "claude-code-cli"}
            agentName={current?.name ?? ""}
            folder={worktree?.path}
            folderMissing={changes ? !changes.exists : undefined}
            conversationId={current?.conversationId}
            onConversation={(conversationId) => current && recordConversation(current, conversationId)}
          />
        )}
      </div>
      {archivedOpen && task.$isLoaded && <ArchivedAgentsDialog task={task} onClose={() => setArchivedOpen(false)} />}
    </div>
  );
}
