import { useEffect, useState } from "react";
import { PlusIcon, SearchIcon, XIcon } from "lucide-react";
import { Button } from "../components/button";
import { useTask } from "../base/selection";
import type { Workspace } from "../model/queries";
import { AddAgentDialog } from "./AddAgentDialog";
import { ArchivedAgentsDialog } from "./ArchivedAgentsDialog";
import { ArchivedTasks } from "./ArchivedTasks";
import { RenameAgentDialog, RenameTaskDialog } from "./RenameDialogs";
import { BudgetDialog } from "./BudgetDialog";
import { RowIconButton } from "./RowIconButton";
import { TaskEntry } from "./TaskEntry";
import { WorkspaceHostProvider } from "./workspaceHost";
import { matchesTaskSearch } from "./taskSearch";

interface TaskListProps {
  workspace: Workspace;
  onAddTask: () => void;
}

/**
 * The active workspace's tasks with their agents, the search over them and the
 * archived ones. Everything it holds is forgotten when it leaves the screen.
 */
export function TaskList({ workspace, onAddTask }: TaskListProps) {
  const [query, setQuery] = useState("");
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const [archivedOpen, setArchivedOpen] = useState(false);
  // Dialogs hold identifiers, so they show the records as they are now.
  const [addingAgentTo, setAddingAgentTo] = useState<string | null>(null);
  const [showingArchivedOf, setShowingArchivedOf] = useState<string | null>(null);
  const [renamingTask, setRenamingTask] = useState<string | null>(null);
  const [renamingAgent, setRenamingAgent] = useState<string | null>(null);
  const [budgeting, setBudgeting] = useState<string | null>(null);

  // A task chosen from elsewhere (a notification, the next waiting agent) opens to show its agent.
  const { currentTaskId } = useTask();
  useEffect(() => {
    if (currentTaskId === null) return;
    setCollapsed((current) => {
      if (!current.has(currentTaskId)) return current;
      const next = new Set(current);
      next.delete(currentTaskId);
      return next;
    });
  }, [currentTaskId]);

  const tasks = workspace.tasks;
  const active = tasks.filter((task) => task.archivedAt === undefined);
  const archived = tasks.filter((task) => task.archivedAt !== undefined);
  const shown = active.filter((task) => matchesTaskSearch(task, query));
  const findTask = (taskId: string | null) => tasks.find((task) => task.id === taskId);
  const addingAgentTask = findTask(addingAgentTo);
  const archivedAgentsTask = findTask(showingArchivedOf);
  const taskToRename = findTask(renamingTask);
  const taskToBudget = findTask(budgeting);
  const agentToRename = tasks.flatMap((task) => task.agents.filter((agent) => agent.id === renamingAgent)).at(0);

  const toggle = (taskId: string) =>
    setCollapsed((current) => {
      const next = new Set(current);
      if (!next.delete(taskId)) next.add(taskId);
      return next;
    });

  return (
    <WorkspaceHostProvider value={workspace.host}>
    <div className="flex h-full flex-col">
      <header data-drag-region className="flex h-11 shrink-0 items-center justify-between border-b pr-2 pl-4">
        <h2 className="font-heading text-[11px] font-semibold tracking-[0.08em] text-muted-foreground uppercase">Tasks</h2>
        <Button variant="subtle" size="icon-sm" aria-label="Add Task" title="Add Task" onClick={onAddTask}>
          <PlusIcon />
        </Button>
      </header>

      <SearchBar query={query} onChange={setQuery} />

      <div className="min-h-0 flex-1 overflow-y-auto px-2 pb-2">
        {query !== "" && shown.length === 0 ? (
          <div className="flex flex-col items-center gap-3 px-4 pt-12 text-center">
            <SearchIcon aria-hidden className="size-8 text-muted-foreground/50" />
            <p className="text-xs break-all text-muted-foreground">No tasks match "{query}"</p>
          </div>
        ) : (
          <div className="flex flex-col gap-0.5">
            {shown.map((task) => (
              <TaskEntry
                key={task.id}
                task={task}
                expanded={!collapsed.has(task.id)}
                onToggle={() => toggle(task.id)}
                onAddAgent={() => setAddingAgentTo(task.id)}
                onOpenArchivedAgents={() => setShowingArchivedOf(task.id)}
                onRename={() => setRenamingTask(task.id)}
                onSetBudget={() => setBudgeting(task.id)}
                onRenameAgent={setRenamingAgent}
              />
            ))}
          </div>
        )}
      </div>

      {archived.length > 0 && <ArchivedTasks tasks={archived} open={archivedOpen} onOpenChange={setArchivedOpen} />}

      {addingAgentTask && <AddAgentDialog task={addingAgentTask} onClose={() => setAddingAgentTo(null)} />}
      {archivedAgentsTask && <ArchivedAgentsDialog task={archivedAgentsTask} onClose={() => setShowingArchivedOf(null)} />}
      {taskToRename && <RenameTaskDialog task={taskToRename} onClose={() => setRenamingTask(null)} />}
      {taskToBudget && <BudgetDialog task={taskToBudget} onClose={() => setBudgeting(null)} />}
      {agentToRename && <RenameAgentDialog agent={agentToRename} onClose={() => setRenamingAgent(null)} />}
    </div>
    </WorkspaceHostProvider>
  );
}

function SearchBar({ query, onChange }: { query: string; onChange: (query: string) => void }) {
  return (
    <div className="shrink-0 px-2 py-2">
      <div className="flex h-8 items-center gap-2 rounded-md bg-muted/60 px-2.5 transition-colors focus-within:bg-muted">
        <SearchIcon aria-hidden className="size-3.5 shrink-0 text-muted-foreground" />
        <input
          type="text"
          aria-label="Search tasks"
          placeholder="Search tasks..."
          spellCheck={false}
          autoComplete="off"
          value={query}
          onChange={(event) => onChange(event.target.value)}
          className="h-full min-w-0 flex-1 bg-transparent text-[13px] outline-none placeholder:text-muted-foreground"
        />
        {query !== "" && (
          <RowIconButton label="Clear search" onClick={() => onChange("")}>
            <XIcon />
          </RowIconButton>
        )}
      </div>
    </div>
  );
}
