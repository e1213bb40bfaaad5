import { useState } from "react";
import { FolderIcon } from "lucide-react";
import { Button } from "../components/button";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../components/dialog";
import { Input } from "../components/input";
import { Label } from "../components/label";
import { NamingDialogFooter } from "../components/naming-dialog-footer";
import { useWorkspaceList } from "../model/queries";
import { appendWorkspace } from "../model/writes";
import { openFolder } from "../platform/dialog";
import { useAnalytics } from "../services/analytics";
import { useEnterSubmit } from "../base/useEnterSubmit";
import { deriveInitials } from "./deriveInitials";
import { WorkspaceInitials } from "./WorkspaceInitials";

// The folder's own name: the text after the last slash or backslash.
function lastPathElement(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

interface AddWorkspaceDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

// Stays mounted while closed, so Escape or the close cross keep what was
// entered; only Cancel and a successful Save clear it.
export function AddWorkspaceDialog({ open, onOpenChange }: AddWorkspaceDialogProps) {
  const account = useWorkspaceList();
  const analytics = useAnalytics();
  const [name, setName] = useState("");
  const [path, setPath] = useState("");
  const [submitting, setSubmitting] = useState(false);

  const initials = deriveInitials(name);
  const canSave = name.trim() !== "" && path !== "";

  const chooseFolder = async () => {
    try {
      const chosen = await openFolder({ title: "Select Workspace Directory" });
      if (chosen === null) return;
      setPath(chosen);
      setName((current) => (current.trim() === "" ? lastPathElement(chosen) : current));
    } catch (error) {
      console.error("Failed to open the folder picker:", error);
    }
  };

  const clear = () => {
    setName("");
    setPath("");
  };

  const save = () => {
    if (!canSave || !account.$isLoaded || submitting) return;
    setSubmitting(true);
    try {
      appendWorkspace(account.root.workspaces, { name: name.trim(), initials, path });
      analytics?.capture("Add Workspace", { $screen_name: "Workspaces/Add" });
      clear();
      onOpenChange(false);
    } catch (error) {
      console.error("Failed to save workspace:", error);
    } finally {
      setSubmitting(false);
    }
  };

  const cancel = () => {
    analytics?.capture("Cancel Add Workspace", { $screen_name: "Workspaces/Add" });
    clear();
    onOpenChange(false);
  };

  const onKeyDown = useEnterSubmit({ onSubmit: save, canSubmit: canSave, isOpen: open, isSubmitting: submitting });

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Add Workspace</DialogTitle>
          <DialogDescription>Add a new workspace to manage your agents.</DialogDescription>
        </DialogHeader>
        <div className="grid gap-4">
          <div className="grid gap-2">
            <Label htmlFor="add-workspace-name">Name</Label>
            <div className="flex items-center gap-3">
              <Input
                id="add-workspace-name"
                placeholder="My Project"
                value={name}
                onChange={(event) => setName(event.target.value)}
                onKeyDown={onKeyDown}
              />
              {initials && <WorkspaceInitials initials={initials} size={36} />}
            </div>
          </div>
          <div className="grid gap-2">
            <Label htmlFor="add-workspace-directory">Directory</Label>
            <div className="flex items-center gap-2">
              <Input id="add-workspace-directory" readOnly placeholder="Select a directory..." value={path} title={path} />
              <Button variant="outline" size="icon" aria-label="Choose Directory" onClick={chooseFolder}>
                <FolderIcon />
              </Button>
            </div>
          </div>
        </div>
        <NamingDialogFooter submitLabel="Save" onCancel={cancel} onSubmit={save} disabled={!canSave || submitting} />
      </DialogContent>
    </Dialog>
  );
}
