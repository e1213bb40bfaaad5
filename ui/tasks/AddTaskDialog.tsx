import { useEffect, useState } from "react";
import { RadioGroup } from "radix-ui";
import { useAgentTypeAvailability } from "../agents/AgentAvailabilityProvider";
import { AgentTypePicker } from "../agents/AgentTypePicker";
import { DEFAULT_AGENT_TYPE, type AgentType } from "../agents/agentTypeRegistry";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../components/dialog";
import { NamingDialogFooter } from "../components/naming-dialog-footer";
import type { WorkspaceWithTasks } from "../model/queries";
import type { TaskType } from "../model/schema";
import { appendTask } from "../model/writes";
import { useAnalytics } from "../services/analytics";
import { useAgent, useTask } from "../shell/selection";
import { useEnterSubmit } from "../shell/useEnterSubmit";
import { ChoiceField } from "./ChoiceField";
import { NameField } from "./NameField";
import { TaskTypeIcon } from "./TaskTypeIcon";

interface AddTaskDialogProps {
  workspace: WorkspaceWithTasks;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

// Stays mounted while closed, so Escape or the close cross keep what was
// chosen; only Cancel and a successful creation reset it.
export function AddTaskDialog({ workspace, open, onOpenChange }: AddTaskDialogProps) {
  const analytics = useAnalytics();
  const { setCurrentTaskId } = useTask();
  const { setCurrentAgentId } = useAgent();
  const { availabilityMap, checkAllAgentTypes } = useAgentTypeAvailability();
  const [name, setName] = useState("");
  // Only local tasks can be created; the group shows what the task will be.
  const [taskType, setTaskType] = useState<TaskType>("local");
  const [agentType, setAgentType] = useState<AgentType>(DEFAULT_AGENT_TYPE);
  const [submitting, setSubmitting] = useState(false);

  useEffect(() => {
    if (open) void checkAllAgentTypes();
  }, [open, checkAllAgentTypes]);

  const reset = () => {
    setName("");
    setTaskType("local");
    setAgentType(DEFAULT_AGENT_TYPE);
  };

  const create = () => {
    if (submitting) return;
    setSubmitting(true);
    try {
      const { task, agent } = appendTask(workspace.tasks, { name, type: taskType }, { type: agentType });
      // The session pane follows the selection and starts the new agent's terminal.
      setCurrentTaskId(task.$jazz.id);
      setCurrentAgentId(agent.$jazz.id);
      reset();
      onOpenChange(false);
      analytics?.capture("Add Task", { $screen_name: "Tasks/Add", task_type: taskType, agent_type: agentType });
    } catch (error) {
      console.error("Failed to save task:", error);
    } finally {
      setSubmitting(false);
    }
  };

  const cancel = () => {
    analytics?.capture("Cancel Add Task", { $screen_name: "Tasks/Add", task_type: taskType, agent_type: agentType });
    reset();
    onOpenChange(false);
  };

  const onKeyDown = useEnterSubmit({ onSubmit: create, canSubmit: name.trim() !== "", isOpen: open, isSubmitting: submitting });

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
            <TaskTypeChoice value={taskType} onChange={setTaskType} />
          </ChoiceField>
          <ChoiceField label="Agent">
            <AgentTypePicker value={agentType} onChange={setAgentType} availability={availabilityMap} />
          </ChoiceField>
        </div>
        <NamingDialogFooter submitLabel="Create Task" onCancel={cancel} onSubmit={create} />
      </DialogContent>
    </Dialog>
  );
}

function TaskTypeChoice({ value, onChange }: { value: TaskType; onChange: (type: TaskType) => void }) {
  return (
    <RadioGroup.Root
      className="flex flex-col gap-2"
      value={value}
      onValueChange={(next) => onChange(next as TaskType)}
      aria-label="Task type"
    >
      <label
        htmlFor="task-type-local"
        className="flex cursor-pointer items-center gap-3 rounded-md border border-primary bg-primary/5 px-3 py-2.5"
      >
        <RadioGroup.Item
          id="task-type-local"
          value="local"
          className="flex size-4 shrink-0 items-center justify-center rounded-full border border-primary outline-none focus-visible:ring-2 focus-visible:ring-ring/50"
        >
          <RadioGroup.Indicator className="size-2 rounded-full bg-primary" />
        </RadioGroup.Item>
        <TaskTypeIcon type="local" />
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="text-sm font-medium">Local</span>
          <span className="text-xs text-muted-foreground">Run in current directory</span>
        </span>
      </label>
    </RadioGroup.Root>
  );
}
