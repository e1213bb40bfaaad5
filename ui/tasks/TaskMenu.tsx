import { useState, type ReactElement } from "react";
import { ArchiveIcon, CircleDollarSignIcon, PencilIcon, PlusIcon, SendIcon } from "lucide-react";
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
} from "../components/context-menu";
import { useWorkspaceRecord, type Task } from "../model/queries";
import { useWorkspace } from "../base/selection";
import { useAnalytics } from "../services/analytics";
import { useTaskArchive } from "./archive";
import { SendToAgentsDialog } from "./SendToAgentsDialog";
import { useWorkspaceHost } from "./workspaceHost";

interface TaskMenuProps {
  task: Task;
  archivedAgents: number;
  onAddAgent: () => void;
  onOpenArchivedAgents: () => void;
  onRename: () => void;
  onSetBudget: () => void;
  children: ReactElement;
}

/** The right-click menu of a task's header row. */
export function TaskMenu({ task, archivedAgents, onAddAgent, onOpenArchivedAgents, onRename, onSetBudget, children }: TaskMenuProps) {
  const analytics = useAnalytics();
  const { archiveTask } = useTaskArchive(useWorkspaceHost());
  const [sending, setSending] = useState(false);
  const active = task.agents.filter((agent) => agent.archivedAt === undefined).map((agent) => agent.id);
  const { activeWorkspaceId } = useWorkspace();
  const workspace = useWorkspaceRecord(activeWorkspaceId ?? undefined);

  const archive = async () => {
    if (await archiveTask(task, workspace.$isLoaded ? workspace : undefined)) {
      analytics?.capture("Archive Task", { $screen_name: "Tasks", task_name: task.name, task_type: task.type });
    }
  };

  return (
    <>
      <ContextMenu>
        <ContextMenuTrigger asChild>{children}</ContextMenuTrigger>
        <ContextMenuContent>
          <ContextMenuItem onSelect={onAddAgent}>
            <PlusIcon />
            Add Agent
          </ContextMenuItem>
          <ContextMenuItem disabled={active.length === 0} onSelect={() => setSending(true)}>
            <SendIcon />
            Send to Agents…
          </ContextMenuItem>
          <ContextMenuItem disabled={archivedAgents === 0} onSelect={onOpenArchivedAgents}>
            <ArchiveIcon />
            Open Archived Agents ({archivedAgents})
          </ContextMenuItem>
          <ContextMenuSeparator />
          <ContextMenuItem onSelect={onRename}>
            <PencilIcon />
            Rename Task
          </ContextMenuItem>
          <ContextMenuItem onSelect={onSetBudget}>
            <CircleDollarSignIcon />
            Set Budget…
          </ContextMenuItem>
          <ContextMenuItem destructive onSelect={() => void archive()}>
            <ArchiveIcon />
            Archive Task
          </ContextMenuItem>
        </ContextMenuContent>
      </ContextMenu>
      {sending && <SendToAgentsDialog agentIds={active} onClose={() => setSending(false)} />}
    </>
  );
}
