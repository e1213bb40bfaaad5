import { useEffect, useId, useState } from "react";
import { FileCodeIcon, TriangleAlertIcon } from "lucide-react";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../components/dialog";
import { Input } from "../components/input";
import { Label } from "../components/label";
import { NamingDialogFooter } from "../components/naming-dialog-footer";
import { Textarea } from "../components/textarea";
import type { Workspace } from "../model/schema";
import { setWorkspaceScripts, type WorkspaceScriptSettings } from "../model/writes";
import { repositoryScripts, type RepositoryScripts } from "../worktrees/scripts";

interface WorkspaceScriptsDialogProps {
  workspace: Workspace;
  onClose: () => void;
}

const FIELDS: { key: keyof WorkspaceScriptSettings; label: string; placeholder: string; hint: string; lines?: boolean }[] = [
  { key: "setupScript", label: "Setup", placeholder: "e.g., npm ci", hint: "Runs once in each new worktree, after the files are copied." },
  { key: "runScript", label: "Run", placeholder: "e.g., npm run dev -- --port $KESTRUM_PORT", hint: "Started and stopped from a task's Run tab." },
  { key: "teardownScript", label: "Teardown", placeholder: "e.g., docker compose down", hint: "Runs before a task's worktree is removed." },
  { key: "copyPatterns", label: "Files to copy", placeholder: ".env*", hint: "Ignored files copied into each new worktree: one gitignore pattern a line.", lines: true },
];

/**
 * A workspace's scripts for its worktree tasks. Where the repository carries
 * .kestrum/config.json, that file is what runs: shown as the repository's,
 * not to be edited here.
 */
export function WorkspaceScriptsDialog({ workspace, onClose }: WorkspaceScriptsDialogProps) {
  const [values, setValues] = useState<WorkspaceScriptSettings>({
    setupScript: workspace.setupScript ?? "",
    runScript: workspace.runScript ?? "",
    teardownScript: workspace.teardownScript ?? "",
    copyPatterns: workspace.copyPatterns ?? "",
  });
  const [repository, setRepository] = useState<RepositoryScripts | null | undefined>(undefined);
  const id = useId();

  useEffect(() => {
    let shown = true;
    repositoryScripts(workspace.path).then(
      (read) => shown && setRepository(read),
      () => shown && setRepository(null),
    );
    return () => {
      shown = false;
    };
  }, [workspace.path]);

  const fromRepository = repository?.scripts ?? null;
  const refused = repository?.error ?? null;
  const shownValue = (key: keyof WorkspaceScriptSettings): string => {
    if (!fromRepository) return values[key];
    if (key === "copyPatterns") return fromRepository.copy.join("\n");
    return fromRepository[key === "setupScript" ? "setup" : key === "runScript" ? "run" : "teardown"] ?? "";
  };

  const save = () => {
    try {
      setWorkspaceScripts(workspace, values);
      onClose();
    } catch (error) {
      console.error("Failed to save the workspace's scripts:", error);
    }
  };

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="max-w-[520px]">
        <DialogHeader>
          <DialogTitle>Workspace Scripts</DialogTitle>
          <DialogDescription>
            For tasks in their own worktree. Scripts run through your login shell in the worktree, with KESTRUM_ROOT_PATH,
            KESTRUM_WORKTREE_PATH, KESTRUM_TASK_NAME, KESTRUM_BRANCH and KESTRUM_PORT set.
          </DialogDescription>
        </DialogHeader>
        {fromRepository && (
          <p data-scripts-source="repository" className="flex items-start gap-2 rounded-md border bg-muted/40 px-3 py-2 text-xs">
            <FileCodeIcon className="mt-px size-3.5 shrink-0" />
            <span>
              The repository's <span className="font-mono">.kestrum/config.json</span> sets these scripts, and it is what runs. Edit
              that file to change them.
            </span>
          </p>
        )}
        {refused && (
          <p role="alert" className="flex items-start gap-2 rounded-md border border-destructive/40 bg-destructive/5 px-3 py-2 text-xs break-words text-destructive">
            <TriangleAlertIcon className="mt-px size-3.5 shrink-0" />
            <span>{refused}. Nothing of it runs until it is fixed.</span>
          </p>
        )}
        <div className="grid gap-3">
          {FIELDS.map(({ key, label, placeholder, hint, lines }) => {
            const field = `${id}-${key}`;
            const props = {
              id: field,
              placeholder,
              value: shownValue(key),
              readOnly: fromRepository !== null || refused !== null,
              onChange: (event: { target: { value: string } }) => setValues((last) => ({ ...last, [key]: event.target.value })),
            };
            return (
              <div key={key} className="grid gap-1.5">
                <Label htmlFor={field}>{label}</Label>
                {lines ? <Textarea rows={2} className="font-mono" {...props} /> : <Input className="font-mono" {...props} />}
                <p className="text-[11px] text-muted-foreground">{hint}</p>
              </div>
            );
          })}
        </div>
        <NamingDialogFooter
          submitLabel="Save"
          onCancel={onClose}
          onSubmit={save}
          disabled={repository === undefined || fromRepository !== null || refused !== null}
        />
      </DialogContent>
    </Dialog>
  );
}
