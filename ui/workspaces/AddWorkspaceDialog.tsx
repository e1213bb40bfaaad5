import { useEffect, useState } from "react";
import { RadioGroup } from "radix-ui";
import { FolderIcon, ServerIcon } from "lucide-react";
import { Button } from "../components/button";
import { ChoiceCard } from "../components/choice-card";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../components/dialog";
import { Input } from "../components/input";
import { Label } from "../components/label";
import { NamingDialogFooter } from "../components/naming-dialog-footer";
import { useRecordTree } from "../model/queries";
import { appendWorkspace } from "../model/writes";
import { openFolder } from "../platform/dialog";
import { checkRemoteWorkspace, sshHostAliases, type HostError } from "../platform/sessions";
import { ConnectTerminal } from "../remote/lazyConnectTerminal";
import { useAnalytics } from "../services/analytics";
import { useEnterSubmit } from "../base/useEnterSubmit";
import { deriveInitials } from "./deriveInitials";
import { WorkspaceInitials } from "./WorkspaceInitials";

// The folder's own name: the text after the last slash or backslash.
function lastPathElement(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

// The last element of a remote folder, for the name: "~/src/app" gives "app".
function remoteFolderName(folder: string): string {
  const trimmed = folder.replace(/\/+$/, "");
  return trimmed === "~" || trimmed === "" ? "" : lastPathElement(trimmed);
}

type Location = "local" | "remote";

function checkFailure(host: string, error: unknown): string {
  const { code, message } = (error ?? {}) as Partial<HostError>;
  switch (code) {
    case "HOST_UNREACHABLE":
      return `${host} cannot be reached: ${message}`;
    case "HOST_NEEDS_LOGIN":
      return `${host} asks for a password, a passphrase or a new host key. Connect to answer it, then save.`;
    case undefined:
      return typeof error === "string" ? error : `The host could not be checked: ${String(error)}`;
    default:
      return message ?? code;
  }
}

interface AddWorkspaceDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

// Stays mounted while closed, so Escape or the close cross keep what was
// entered; only Cancel and a successful Save clear it.
export function AddWorkspaceDialog({ open, onOpenChange }: AddWorkspaceDialogProps) {
  const account = useRecordTree();
  const analytics = useAnalytics();
  const [name, setName] = useState("");
  const [path, setPath] = useState("");
  const [location, setLocation] = useState<Location>("local");
  const [host, setHost] = useState("");
  const [remotePath, setRemotePath] = useState("");
  const [aliases, setAliases] = useState<string[]>([]);
  const [failure, setFailure] = useState<{ text: string; needsLogin: boolean } | null>(null);
  const [connecting, setConnecting] = useState(false);
  const [submitting, setSubmitting] = useState(false);

  const initials = deriveInitials(name);
  const remote = location === "remote";
  const canSave = name.trim() !== "" && (remote ? host.trim() !== "" && remotePath.trim() !== "" : path !== "");

  useEffect(() => {
    if (!open || !remote) return;
    let current = true;
    sshHostAliases().then(
      (found) => current && setAliases(found),
      (error: unknown) => console.error("Failed to read the ssh config:", error),
    );
    return () => {
      current = false;
    };
  }, [open, remote]);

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
    setLocation("local");
    setHost("");
    setRemotePath("");
    setFailure(null);
    setConnecting(false);
  };

  const store = (workspace: { path: string; host?: string }) => {
    if (!account.$isLoaded) return;
    appendWorkspace({ name: name.trim(), initials, ...workspace });
    analytics?.capture("Add Workspace", { $screen_name: "Workspaces/Add", ...(workspace.host ? { remote: true } : {}) });
    clear();
    onOpenChange(false);
  };

  // Nothing is stored until the host answers, has tmux and has the folder.
  const saveRemote = async () => {
    const target = host.trim();
    setFailure(null);
    try {
      const check = await checkRemoteWorkspace(target, remotePath.trim());
      store({ path: check.folder, host: target });
    } catch (error) {
      setFailure({ text: checkFailure(target, error), needsLogin: (error as HostError | null)?.code === "HOST_NEEDS_LOGIN" });
    }
  };

  const save = async () => {
    if (!canSave || !account.$isLoaded || submitting) return;
    setSubmitting(true);
    try {
      if (remote) await saveRemote();
      else store({ path });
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

  const onKeyDown = useEnterSubmit({ onSubmit: () => void save(), canSubmit: canSave, isOpen: open, isSubmitting: submitting });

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
          <RadioGroup.Root
            aria-label="Location"
            className="grid grid-cols-2 gap-2"
            value={location}
            onValueChange={(next) => {
              setLocation(next as Location);
              setFailure(null);
            }}
          >
            <ChoiceCard
              id="workspace-location-local"
              value="local"
              checked={!remote}
              icon={<FolderIcon className="size-4 text-muted-foreground" />}
              title="Local folder"
              description="On this computer"
            />
            <ChoiceCard
              id="workspace-location-remote"
              value="remote"
              checked={remote}
              icon={<ServerIcon className="size-4 text-muted-foreground" />}
              title="Remote (SSH)"
              description="Agents run in tmux there"
            />
          </RadioGroup.Root>
          {remote ? (
            <>
              <div className="grid gap-2">
                <Label htmlFor="add-workspace-host">Host</Label>
                <Input
                  id="add-workspace-host"
                  list="add-workspace-host-aliases"
                  placeholder="alias, user@host or user@host:port"
                  autoComplete="off"
                  spellCheck={false}
                  value={host}
                  onChange={(event) => {
                    setHost(event.target.value);
                    setFailure(null);
                  }}
                  onKeyDown={onKeyDown}
                />
                <datalist id="add-workspace-host-aliases">
                  {aliases.map((alias) => (
                    <option key={alias} value={alias} />
                  ))}
                </datalist>
              </div>
              <div className="grid gap-2">
                <Label htmlFor="add-workspace-remote-path">Folder on host</Label>
                <Input
                  id="add-workspace-remote-path"
                  placeholder="~/projects/app or /srv/app"
                  autoComplete="off"
                  spellCheck={false}
                  value={remotePath}
                  onChange={(event) => {
                    const next = event.target.value;
                    setRemotePath(next);
                    setFailure(null);
                    setName((current) =>
                      current.trim() === "" || current === remoteFolderName(remotePath) ? remoteFolderName(next) : current,
                    );
                  }}
                  onKeyDown={onKeyDown}
                />
              </div>
              {failure && (
                <div className="grid gap-2">
                  <div className="flex items-start justify-between gap-3">
                    <p role="alert" data-remote-check-failure className="text-sm text-destructive">
                      {failure.text}
                    </p>
                    {failure.needsLogin && !connecting && (
                      <Button size="sm" variant="outline" onClick={() => setConnecting(true)}>
                        Connect
                      </Button>
                    )}
                  </div>
                  {connecting && (
                    <ConnectTerminal
                      host={host.trim()}
                      rows={8}
                      onConnected={() => {
                        setConnecting(false);
                        void save();
                      }}
                    />
                  )}
                </div>
              )}
            </>
          ) : (
            <div className="grid gap-2">
              <Label htmlFor="add-workspace-directory">Directory</Label>
              <div className="flex items-center gap-2">
                <Input id="add-workspace-directory" readOnly placeholder="Select a directory..." value={path} title={path} />
                <Button variant="outline" size="icon" aria-label="Choose Directory" onClick={chooseFolder}>
                  <FolderIcon />
                </Button>
              </div>
            </div>
          )}
        </div>
        <NamingDialogFooter
          submitLabel={submitting && remote ? "Checking…" : "Save"}
          onCancel={cancel}
          onSubmit={() => void save()}
          disabled={!canSave || submitting}
        />
      </DialogContent>
    </Dialog>
  );
}
