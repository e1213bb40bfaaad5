import { ArchiveIcon, ChevronDownIcon, RefreshCcwIcon } from "lucide-react";
import { Collapsible } from "radix-ui";
import { cn } from "../components/cn";
import type { Task } from "../model/queries";
import { useAnalytics } from "../services/analytics";
import { formatTimeAgo } from "../base/formatTimeAgo";
import { useTaskArchive } from "./archive";
import { taskDisplayName } from "../model/displayNames";
import { RowIconButton } from "./RowIconButton";
import { TaskTypeIcon } from "./TaskTypeIcon";

interface ArchivedTasksProps {
  tasks: Task[];
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

/** The foldable list of archived tasks under the task list, most recently archived first. */
export function ArchivedTasks({ tasks, open, onOpenChange }: ArchivedTasksProps) {
  const newestFirst = [...tasks].sort((a, b) => b.archivedAt! - a.archivedAt!);
  return (
    <Collapsible.Root open={open} onOpenChange={onOpenChange} className="shrink-0 border-t">
      <Collapsible.Trigger
        className={cn(
          "flex h-9 w-full items-center gap-2 px-3 text-xs font-medium text-muted-foreground outline-none transition-colors",
          "hover:text-foreground focus-visible:ring-[3px] focus-visible:ring-ring/50",
        )}
      >
        <ChevronDownIcon aria-hidden className={cn("size-3.5 transition-transform", !open && "-rotate-90")} />
        <ArchiveIcon aria-hidden className="size-3.5" />
        Archived
        <span className="min-w-5 rounded-full bg-muted px-1.5 text-center text-[11px] leading-[18px] tabular-nums">
          {tasks.length}
        </span>
      </Collapsible.Trigger>
      <Collapsible.Content className="max-h-[40vh] overflow-y-auto px-2 pb-2">
        {newestFirst.map((task) => (
          <ArchivedTaskRow key={task.id} task={task} />
        ))}
      </Collapsible.Content>
    </Collapsible.Root>
  );
}

function ArchivedTaskRow({ task }: { task: Task }) {
  const analytics = useAnalytics();
  const { unarchiveTask } = useTaskArchive();
  // All of the task's agents, archived ones included.
  const agents = task.agents.length;

  const restore = () => {
    unarchiveTask(task);
    analytics?.capture("Restore Task", { $screen_name: "Tasks", task_name: task.name, task_type: task.type });
  };

  return (
    <div
      data-archived-task-id={task.id}
      className="group flex items-center gap-2.5 rounded-md px-2 py-1.5 hover:bg-muted/60"
    >
      <TaskTypeIcon type={task.type} className="opacity-50" />
      <span className="flex min-w-0 flex-1 flex-col">
        <span className="truncate text-[13px] leading-5 text-muted-foreground">{taskDisplayName(task)}</span>
        <span className="truncate text-[11px] leading-4 text-muted-foreground/80">
          {agents}
          {agents === 1 ? " agent" : " agents"} · {formatTimeAgo(task.archivedAt!)}
        </span>
      </span>
      <RowIconButton label="Restore task" onClick={restore} revealOnHover>
        <RefreshCcwIcon />
      </RowIconButton>
    </div>
  );
}
