import { lazy, Suspense } from "react";
import { LoaderCircleIcon } from "lucide-react";
import { Button } from "../components/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "../components/dialog";
import type { Updater } from "./useUpdater";

// The markdown renderer is needed only once an update is offered, so it stays
// out of the start-up bundle.
const ReleaseNotes = lazy(() => import("./ReleaseNotes").then(({ ReleaseNotes }) => ({ default: ReleaseNotes })));

export interface UpdateDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  version: string;
  notes: string;
  installing: boolean;
  onInstall: () => void;
}

/** A holder's update, as its dialog shows and installs it. */
export function offerOf(updater: Updater): Omit<UpdateDialogProps, "open" | "onOpenChange"> {
  return {
    version: updater.version,
    notes: updater.notes,
    installing: updater.installing,
    onInstall: () => void updater.installAndRelaunch(),
  };
}

export function UpdateDialog({ open, onOpenChange, version, notes, installing, onInstall }: UpdateDialogProps) {
  // The dialog shows once its notes can be drawn, never half-filled.
  return (
    <Suspense>
      <Dialog open={open} onOpenChange={onOpenChange}>
        <DialogContent className="max-w-[500px]">
          <DialogHeader>
            <DialogTitle>Update Available</DialogTitle>
            <DialogDescription>Version v{version} is ready to install.</DialogDescription>
          </DialogHeader>
          <div className="flex flex-col gap-2">
            <div className="max-h-[300px] overflow-y-auto rounded-lg border p-4">
              {notes ? (
                <ReleaseNotes notes={notes} />
              ) : (
                <p className="text-[13px] text-muted-foreground italic">No release notes available.</p>
              )}
            </div>
            <p className="text-xs text-muted-foreground">Your agents will continue running in the background unaffected.</p>
          </div>
          <DialogFooter>
            <Button variant="outline" disabled={installing} onClick={() => onOpenChange(false)}>
              Cancel
            </Button>
            <Button disabled={installing} onClick={onInstall}>
              {installing ? (
                <>
                  <LoaderCircleIcon className="animate-spin" />
                  Installing...
                </>
              ) : (
                "Update & Relaunch"
              )}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </Suspense>
  );
}
