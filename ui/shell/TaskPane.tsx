import { useState } from "react";
import { AlertCircleIcon, BotIcon, ListChecksIcon } from "lucide-react";
import { Button } from "../components/button";
import { cn } from "../components/cn";
import { EmptyState } from "../components/empty-state";
import { Skeleton } from "../components/skeleton";
import { useWorkspaceRecord } from "../model/queries";
import { AddTaskDialog } from "../tasks/AddTaskDialog";
import { TaskList } from "../tasks/TaskList";
import { useWorkspace } from "../base/selection";

export function TaskPane({ roundedLeft }: { roundedLeft: boolean }) {
  const { activeWorkspaceId } = useWorkspace();
  return (
    <section data-drag-region className={cn("h-full overflow-hidden bg-background", roundedLeft && "rounded-l-xl")}>
      {activeWorkspaceId === null ? (
        <EmptyState icon={BotIcon} title="No Workspace Selected" description="Select a workspace to view tasks" />
      ) : (
        // Another workspace starts with a fresh list and Add Task dialog.
        <WorkspaceTasks key={activeWorkspaceId} workspaceId={activeWorkspaceId} />
      )}
    </section>
  );
}

function WorkspaceTasks({ workspaceId }: { workspaceId: string }) {
  const workspace = useWorkspaceRecord(workspaceId);
  // Held here so that the empty view and the list open the same dialog.
  const [addTaskOpen, setAddTaskOpen] = useState(false);

  if (!workspace.$isLoaded) {
    if (workspace.loadingState === "loading") return <TaskPaneSkeleton />;
    return <EmptyState icon={AlertCircleIcon} tone="error" title="Unable to load tasks" description="Please try again later" />;
  }

  return (
    <>
      {/* Archived tasks count: a workspace whose tasks are all archived shows its list. */}
      {workspace.tasks.length === 0 ? (
        <EmptyState
          icon={ListChecksIcon}
          title="No tasks yet"
          description="Create a task to start working with agents"
          action={
            <Button variant="outline" onClick={() => setAddTaskOpen(true)}>
              Create Task
            </Button>
          }
        />
      ) : (
        <TaskList workspace={workspace} onAddTask={() => setAddTaskOpen(true)} />
      )}
      <AddTaskDialog workspace={workspace} open={addTaskOpen} onOpenChange={setAddTaskOpen} />
    </>
  );
}

function TaskPaneSkeleton() {
  return (
    <div aria-busy className="flex h-full flex-col">
      <div className="flex h-11 shrink-0 items-center justify-between border-b px-4">
        <Skeleton className="h-3.5 w-28" />
        <Skeleton className="size-6" />
      </div>
      <div className="p-3">
        <Skeleton className="h-8 w-full" />
      </div>
      <div className="flex flex-col gap-1 px-3">
        {[0, 1, 2].map((row) => (
          <div key={row} className="flex items-center gap-3 rounded-md px-2 py-2.5">
            <Skeleton className="size-4" />
            <div className="flex flex-1 flex-col gap-1.5">
              <Skeleton className="h-3.5 w-1/2" />
              <Skeleton className="h-2.5 w-1/3" />
            </div>
          </div>
        ))}
      </div>
    </div>
  );
}
