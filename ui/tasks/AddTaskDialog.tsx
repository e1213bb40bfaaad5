import { useEffect, useId, useState } from "react";
import { RadioGroup } from "radix-ui";
import { useAgentTypeAvailability } from "../agents/AgentAvailabilityProvider";
import { AgentTypePicker } from "../agents/AgentTypePicker";
import { DEFAULT_AGENT_TYPE, type AgentType } from "../agents/agentTypeRegistry";
import { ChoiceCard } from "../components/choice-card";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../components/dialog";
import { NamingDialogFooter } from "../components/naming-dialog-footer";
import { Label } from "../components/label";
import { Textarea } from "../components/textarea";
import { useRecordTree, type Workspace } from "../model/queries";
import type { Task, TaskType, Tree } from "../model/schema";
import { appendTask, appendWorktreeTask, recordPort, recordSetup } from "../model/writes";
import { useAnalytics } from "../services/analytics";
import { useAgent, useTask } from "../base/selection";
import { useEnterSubmit } from "../base/useEnterSubmit";
import { ChoiceField } from "./ChoiceField";
import { NameField } from "./NameField";
import { freePort, scriptTaskOf, setupWorktree } from "../worktrees/scripts";
import { createWorktree, worktreeOf, worktreeUnavailable } from "../worktrees/worktrees";
import { TaskTypeIcon } from "./TaskTypeIcon";

interface AddTaskDialogProps {
  workspace: Workspace;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

// Stays mounted while closed, so Escape or the close cross keep what was
// chosen; only Cancel and a successful creation reset it.
export function AddTaskDialog({ workspace, open, onOpenChange }: AddTaskDialogProps) {
  const analytics = useAnalytics();
  const { setCurrentTaskId } = useTask();
  const { setCurrentAgentId } = useAgent();
  const { availabilityMap, checkAllAgentTypes } = useAgentTypeAvailability(workspace.host);
  const tree = useRecordTree();
  const [name, setName] = useState("");
  const [firstPrompt, setFirstPrompt] = useState("");
  const [taskType, setTaskType] = useState<TaskType>("local");
  const [agentType, setAgentType] = useState<AgentType>(DEFAULT_AGENT_TYPE);
  const [submitting, setSubmitting] = useState(false);
  // Why the folder offers no worktree; undefined while git is being asked.
  const [noWorktree, setNoWorktree] = useState<string | null | undefined>(undefined);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    if (open) void checkAllAgentTypes();
  }, [open, checkAllAgentTypes]);

  useEffect(() => {
    if (!open) return;
    let shown = true;
    setNoWorktree(undefined);
    // Worktrees are made with this machine's git, in this machine's folders.
    const unavailable = workspace.host
      ? Promise.resolve("Not available for remote workspaces")
      : worktreeUnavailable(workspace.path);
    void unavailable.then((reason) => {
      if (!shown) return;
      setNoWorktree(reason);
      if (reason) setTaskType("local");
    });
    return () => {
      shown = false;
    };
  }, [open, workspace.path, workspace.host]);

  const reset = () => {
    setName("");
    setFirstPrompt("");
    setTaskType("local");
    setAgentType(DEFAULT_AGENT_TYPE);
    setFailure(null);
  };

  const created = (task: { id: string }, agent: { id: string }) => {
    // The session pane follows the selection and starts the new agent's terminal.
    setCurrentTaskId(task.id);
    setCurrentAgentId(agent.id);
    reset();
    onOpenChange(false);
    analytics?.capture("Add Task", { $screen_name: "Tasks/Add", task_type: taskType, agent_type: agentType });
  };

  const create = async () => {
    if (submitting) return;
    setSubmitting(true);
    setFailure(null);
    try {
      if (taskType === "worktree") {
        const { task, agent } = await appendWorktreeTask(workspace, { name }, { type: agentType, firstPrompt }, (taskId) =>
          createWorktree(workspace.path, name.trim(), taskId),
        );
        const port = freePort(heldPorts(tree));
        recordPort(task, port);
        created(task, agent);
        // The agent starts at once; setup runs beside it.
        void beginSetup(workspace, { ...task, port });
      } else {
        const { task, agent } = appendTask(workspace, { name, type: taskType }, { type: agentType, firstPrompt });
        created(task, agent);
      }
    } catch (error) {
      console.error("Failed to save task:", error);
      // git's own words say what went wrong; nothing was made.
      setFailure(typeof error === "string" ? error : error instanceof Error ? error.message : "The task could not be created");
    } finally {
      setSubmitting(false);
    }
  };

  const cancel = () => {
    analytics?.capture("Cancel Add Task", { $screen_name: "Tasks/Add", task_type: taskType, agent_type: agentType });
    reset();
    onOpenChange(false);
  };

  const onKeyDown = useEnterSubmit({
    onSubmit: () => void create(),
    canSubmit: name.trim() !== "",
    isOpen: open,
    isSubmitting: submitting,
  });

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-[425px]">
        <DialogHeader>
          <DialogTitle>Add Task</DialogTitle>
          <DialogDescription>Create a new task for agents to work on.</DialogDescription>
        </DialogHeader>
        <div className="grid gap-4">
          <NameField
            label="Name (optional)"
            placeholder="e.g., Feature implementation"
            value={name}
            onChange={setName}
            onKeyDown={onKeyDown}
          />
          <ChoiceField label="Type">
            <TaskTypeChoice value={taskType} onChange={setTaskType} noWorktree={noWorktree} />
          </ChoiceField>
          <ChoiceField label="Agent">
            <AgentTypePicker value={agentType} onChange={setAgentType} availability={availabilityMap} />
          </ChoiceField>
          <FirstPromptField value={firstPrompt} onChange={setFirstPrompt} />
          {failure && (
            <p role="alert" className="rounded-md border border-destructive/40 bg-destructive/5 px-3 py-2 text-xs break-words text-destructive">
              {failure}
            </p>
          )}
        </div>
        <NamingDialogFooter submitLabel="Create Task" disabled={submitting} onCancel={cancel} onSubmit={() => void create()} />
      </DialogContent>
    </Dialog>
  );
}

const TASK_TYPES: { type: TaskType; title: string; description: string }[] = [
  { type: "local", title: "Workspace folder", description: "Agents work in the workspace folder itself" },
  { type: "worktree", title: "Own git worktree", description: "A branch and folder of its own, made from HEAD" },
];

interface TaskTypeChoiceProps {
  value: TaskType;
  onChange: (type: TaskType) => void;
  /** Why no worktree can be made here; undefined while that is being found out. */
  noWorktree: string | null | undefined;
}

function TaskTypeChoice({ value, onChange, noWorktree }: TaskTypeChoiceProps) {
  return (
    <RadioGroup.Root
      className="flex flex-col gap-2"
      value={value}
      onValueChange={(next) => onChange(next as TaskType)}
      aria-label="Task type"
    >
      {TASK_TYPES.map(({ type, title, description }) => {
        const disabled = type === "worktree" && noWorktree !== null;
        return (
          <ChoiceCard
            key={type}
            id={`task-type-${type}`}
            value={type}
            checked={value === type}
            disabled={disabled}
            icon={<TaskTypeIcon type={type} />}
            title={title}
            description={disabled ? (noWorktree ?? "Looking for a git repository…") : description}
          />
        );
      })}
    </RadioGroup.Root>
  );
}

function FirstPromptField({ value, onChange }: { value: string; onChange: (value: string) => void }) {
  const id = useId();
  return (
    <div className="grid gap-2">
      <Label htmlFor={id}>First prompt (optional)</Label>
      <Textarea
        id={id}
        rows={3}
        placeholder="e.g., Add a dark mode toggle to the settings page"
        value={value}
        onChange={(event) => onChange(event.target.value)}
      />
      <p className="text-[11px] text-muted-foreground">The agent starts working on it as soon as the task is created.</p>
    </div>
  );
}

/** The ports held by live tasks: those not archived. */
function heldPorts(tree: Tree | { $isLoaded: false }): number[] {
  if (!tree.$isLoaded) return [];
  return tree.workspaces.flatMap((workspace) =>
    workspace.tasks.flatMap((task) => (task.archivedAt === undefined && task.port !== undefined ? [task.port] : [])),
  );
}

/** Copies the chosen ignored files and starts the setup script; its state goes with the task. */
async function beginSetup(workspace: Workspace, task: Task): Promise<void> {
  const worktree = worktreeOf(task);
  if (!worktree) return;
  try {
    const { started } = await setupWorktree(scriptTaskOf(workspace, task, worktree));
    if (started) recordSetup(task, "running");
  } catch (error) {
    console.error("[Setup] The worktree's setup could not start:", error);
    recordSetup(task, "failed");
  }
}
