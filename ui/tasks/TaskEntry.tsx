import type { MouseEvent } from "react";
import { ChevronDownIcon, FoldersIcon, PlusIcon } from "lucide-react";
import { useWaitingCounts } from "../attention/AttentionProvider";
import { WaitingCount } from "../attention/WaitingCount";
import { cn } from "../components/cn";
import type { Task } from "../model/queries";
import { AgentRow } from "./AgentRow";
import { RowIconButton } from "./RowIconButton";
import { UNNAMED_TASK } from "../model/displayNames";
import { TaskMenu } from "./TaskMenu";
import { TaskTypeIcon } from "./TaskTypeIcon";
import { useAgentsCost } from "../usage/UsageProvider";
import { formatDollars, overBudget } from "../usage/usage";

interface TaskEntryProps {
  task: Task;
  expanded: boolean;
  onToggle: () => void;
  onAddAgent: () => void;
  onOpenArchivedAgents: () => void;
  onRename: () => void;
  onSetBudget: () => void;
  onRenameAgent: (agentId: string) => void;
}

// The hover buttons act on their own; their click must not fold the task too.
function onlyThis(action: () => void) {
  return (event: MouseEvent) => {
    event.stopPropagation();
    action();
  };
}

/** An active task: its header row and, while expanded, its active agents. */
export function TaskEntry({
  task,
  expanded,
  onToggle,
  onAddAgent,
  onOpenArchivedAgents,
  onRename,
  onSetBudget,
  onRenameAgent,
}: TaskEntryProps) {
  const active = task.agents.filter((agent) => agent.archivedAt === undefined);
  const waiting = useWaitingCounts().byTask.get(task.id) ?? 0;
  const cost = useAgentsCost(task.agents.map((agent) => agent.id));
  const budget = task.budgetCents === undefined ? undefined : task.budgetCents / 100;
  const over = cost !== null && overBudget(cost, budget);

  return (
    <div data-task-id={task.id}>
      <TaskMenu
        task={task}
        archivedAgents={task.agents.length - active.length}
        onAddAgent={onAddAgent}
        onOpenArchivedAgents={onOpenArchivedAgents}
        onRename={onRename}
        onSetBudget={onSetBudget}
      >
        <div
          onClick={onToggle}
          className={cn(
            "group flex h-8 items-center gap-1.5 rounded-md pr-1.5 pl-1 transition-colors",
            "hover:bg-muted/60 data-[state=open]:bg-muted/60",
          )}
        >
          <button
            type="button"
            aria-expanded={expanded}
            className={cn(
              "flex h-full min-w-0 flex-1 items-center gap-1.5 rounded-md text-left outline-none",
              "focus-visible:ring-[3px] focus-visible:ring-ring/50",
            )}
          >
            <ChevronDownIcon
              aria-hidden
              className={cn("size-3.5 shrink-0 text-muted-foreground transition-transform", !expanded && "-rotate-90")}
            />
            <TaskTypeIcon type={task.type} />
            <span
              className={cn("truncate text-[13px]", task.name === undefined ? "text-muted-foreground italic" : "font-medium")}
            >
              {task.name ?? UNNAMED_TASK}
            </span>
          </button>
          <span className="flex shrink-0 items-center">
            <RowIconButton label="Add Agent" revealOnHover onClick={onlyThis(onAddAgent)}>
              <PlusIcon />
            </RowIconButton>
            <RowIconButton label="View archived agents" revealOnHover onClick={onlyThis(onOpenArchivedAgents)}>
              <FoldersIcon />
            </RowIconButton>
          </span>
          {cost && (
            <span
              data-task-cost
              data-over-budget={over || undefined}
              title={
                over
                  ? `Over its budget of ${formatDollars(budget!)}`
                  : budget !== undefined
                    ? `Budget ${formatDollars(budget)}`
                    : "Cost of the task's agents"
              }
              className={cn(
                "shrink-0 rounded px-1 text-[11px] leading-[18px] tabular-nums",
                over ? "bg-destructive/12 font-medium text-destructive" : "text-muted-foreground",
              )}
            >
              {formatDollars(cost.dollars)}
            </span>
          )}
          <WaitingCount count={waiting} />
          <span className="min-w-5 shrink-0 rounded-full bg-muted px-1.5 text-center text-[11px] leading-[18px] text-muted-foreground tabular-nums">
            {active.length}
          </span>
        </div>
      </TaskMenu>
      {expanded && (
        <div className="flex flex-col gap-0.5 py-0.5 pl-5">
          {active.length === 0 ? (
            <p className="px-2 py-1 text-xs text-muted-foreground italic">No agents</p>
          ) : (
            active.map((agent) => (
              <AgentRow
                key={agent.id}
                taskId={task.id}
                agent={agent}
                onRename={() => onRenameAgent(agent.id)}
              />
            ))
          )}
        </div>
      )}
    </div>
  );
}
