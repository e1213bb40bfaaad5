import { useEffect, useState } from "react";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../components/dialog";
import { Input } from "../components/input";
import { Label } from "../components/label";
import { NamingDialogFooter } from "../components/naming-dialog-footer";
import type { Workspace } from "../model/schema";
import { renameWorkspace } from "../model/writes";
import { useEnterSubmit } from "../base/useEnterSubmit";
import { deriveInitials } from "./deriveInitials";
import { WorkspaceInitials } from "./WorkspaceInitials";

interface RenameWorkspaceDialogProps {
  workspace: Workspace;
  onClose: () => void;
}

// Made for one workspace when its menu entry is chosen and dropped on close.
export function RenameWorkspaceDialog({ workspace, onClose }: RenameWorkspaceDialogProps) {
  const [name, setName] = useState(workspace.name);
  const [submitting, setSubmitting] = useState(false);

  // A rename elsewhere while open replaces what is in the field.
  useEffect(() => setName(workspace.name), [workspace.name]);

  const initials = deriveInitials(name);
  const canSave = name.trim() !== "";

  const save = () => {
    if (submitting) return;
    setSubmitting(true);
    try {
      const trimmed = name.trim();
      if (trimmed) renameWorkspace(workspace, trimmed, deriveInitials(trimmed));
      onClose();
    } catch (error) {
      console.error("Failed to rename workspace:", error);
    } finally {
      setSubmitting(false);
    }
  };

  const onKeyDown = useEnterSubmit({ onSubmit: save, canSubmit: canSave, isOpen: true, isSubmitting: submitting });

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Rename Workspace</DialogTitle>
          <DialogDescription>Enter a new name for this workspace.</DialogDescription>
        </DialogHeader>
        <div className="grid gap-2">
          <Label htmlFor="rename-workspace-name">Name</Label>
          <div className="flex items-center gap-3">
            <Input
              id="rename-workspace-name"
              autoFocus
              placeholder="e.g., My Project"
              value={name}
              onChange={(event) => setName(event.target.value)}
              onKeyDown={onKeyDown}
            />
            {initials && <WorkspaceInitials initials={initials} size={36} />}
          </div>
          <p className="text-[11px] text-muted-foreground">Name cannot be empty.</p>
        </div>
        <NamingDialogFooter submitLabel="Save" onCancel={onClose} onSubmit={save} disabled={!canSave || submitting} />
      </DialogContent>
    </Dialog>
  );
}
