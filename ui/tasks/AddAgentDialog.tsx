import { useEffect, useState } from "react";
import { useAgentTypeAvailability } from "../agents/AgentAvailabilityProvider";
import { useWorkspaceHost } from "./workspaceHost";
import { AgentTypePicker } from "../agents/AgentTypePicker";
import { DEFAULT_AGENT_TYPE, type AgentType } from "../agents/agentTypeRegistry";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../components/dialog";
import { NamingDialogFooter } from "../components/naming-dialog-footer";
import type { Task } from "../model/queries";
import { appendAgent } from "../model/writes";
import { useAnalytics } from "../services/analytics";
import { useAgent, useTask } from "../base/selection";
import { useEnterSubmit } from "../base/useEnterSubmit";
import { taskDisplayName } from "../model/displayNames";
import { ChoiceField } from "./ChoiceField";
import { NameField } from "./NameField";

interface AddAgentDialogProps {
  task: Task;
  onClose: () => void;
}

// Made for one task when opened and dropped on close, so it always opens empty.
export function AddAgentDialog({ task, onClose }: AddAgentDialogProps) {
  const analytics = useAnalytics();
  const { setCurrentTaskId } = useTask();
  const { setCurrentAgentId } = useAgent();
  const { availabilityMap, checkAllAgentTypes } = useAgentTypeAvailability(useWorkspaceHost());
  const [name, setName] = useState("");
  const [agentType, setAgentType] = useState<AgentType>(DEFAULT_AGENT_TYPE);
  const [submitting, setSubmitting] = useState(false);

  useEffect(() => void checkAllAgentTypes(), [checkAllAgentTypes]);

  const add = () => {
    if (submitting) return;
    setSubmitting(true);
    try {
      const agent = appendAgent(task, { name, type: agentType });
      // The session pane follows the selection and starts the new agent's terminal.
      setCurrentTaskId(task.id);
      setCurrentAgentId(agent.id);
      onClose();
      analytics?.capture("Add Agent", { $screen_name: "Agents/Add", agent_type: agentType });
    } catch (error) {
      console.error("Failed to save agent:", error);
    } finally {
      setSubmitting(false);
    }
  };

  const cancel = () => {
    analytics?.capture("Cancel Add Agent", { $screen_name: "Agents/Add" });
    onClose();
  };

  const onKeyDown = useEnterSubmit({ onSubmit: add, canSubmit: name.trim() !== "", isOpen: true, isSubmitting: submitting });

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="max-w-[425px]">
        <DialogHeader>
          <DialogTitle>Add Agent</DialogTitle>
          <DialogDescription>Add a new agent to "{taskDisplayName(task)}".</DialogDescription>
        </DialogHeader>
        <div className="grid gap-4">
          <NameField
            label="Name (optional)"
            placeholder="e.g., Backend Agent"
            hint={'Defaults to "Unnamed Agent" if left empty.'}
            value={name}
            onChange={setName}
            onKeyDown={onKeyDown}
          />
          <ChoiceField label="Type">
            <AgentTypePicker value={agentType} onChange={setAgentType} availability={availabilityMap} />
          </ChoiceField>
        </div>
        <NamingDialogFooter submitLabel="Add Agent" onCancel={cancel} onSubmit={add} />
      </DialogContent>
    </Dialog>
  );
}
