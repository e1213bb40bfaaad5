import { useEffect, useState } from "react";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../components/dialog";
import { NamingDialogFooter } from "../components/naming-dialog-footer";
import type { Agent, Task } from "../model/schema";
import { setName as storeName } from "../model/writes";
import { useEnterSubmit } from "../base/useEnterSubmit";
import { NameField } from "./NameField";

interface RenameDialogProps {
  record: Task | Agent;
  title: string;
  description: string;
  placeholder: string;
  hint: string;
  failure: string;
  onClose: () => void;
}

// Made for one record when its menu entry is chosen and dropped on close.
function RenameDialog({ record, title, description, placeholder, hint, failure, onClose }: RenameDialogProps) {
  const [name, setName] = useState(record.name ?? "");
  const [submitting, setSubmitting] = useState(false);

  // A rename elsewhere while open replaces what is in the field.
  useEffect(() => setName(record.name ?? ""), [record.name]);

  const save = () => {
    if (submitting) return;
    setSubmitting(true);
    try {
      storeName(record, name);
      onClose();
    } catch (error) {
      console.error(failure, error);
    } finally {
      setSubmitting(false);
    }
  };

  // Only the button saves an empty name, which removes it.
  const onKeyDown = useEnterSubmit({ onSubmit: save, canSubmit: name.trim() !== "", isOpen: true, isSubmitting: submitting });

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="max-w-[425px]">
        <DialogHeader>
          <DialogTitle>{title}</DialogTitle>
          <DialogDescription>{description}</DialogDescription>
        </DialogHeader>
        <NameField
          label="Name"
          placeholder={placeholder}
          hint={hint}
          autoFocus
          value={name}
          onChange={setName}
          onKeyDown={onKeyDown}
        />
        <NamingDialogFooter submitLabel="Save" onCancel={onClose} onSubmit={save} />
      </DialogContent>
    </Dialog>
  );
}

export function RenameTaskDialog({ task, onClose }: { task: Task; onClose: () => void }) {
  return (
    <RenameDialog
      record={task}
      title="Rename Task"
      description="Enter a new name for this task."
      placeholder="e.g., Backend Development"
      hint={'Leave empty to use "Unnamed Task".'}
      failure="Failed to rename task:"
      onClose={onClose}
    />
  );
}

export function RenameAgentDialog({ agent, onClose }: { agent: Agent; onClose: () => void }) {
  return (
    <RenameDialog
      record={agent}
      title="Rename Agent"
      description="Enter a new name for this agent."
      placeholder="e.g., Backend Agent"
      hint={'Leave empty to use "Unnamed Agent".'}
      failure="Failed to rename agent:"
      onClose={onClose}
    />
  );
}
