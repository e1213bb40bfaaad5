import { lazy, Suspense, useState } from "react";
import { CheckIcon, CopyIcon, LoaderCircleIcon } from "lucide-react";
import { Button } from "../components/button";
import { writeText } from "../platform/clipboard";
import type { PackageFile } from "../platform/updater";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "../components/dialog";
import type { Updater } from "./useUpdater";

// The markdown renderer is needed only once an update is offered, so it stays
// out of the start-up bundle.
const ReleaseNotes = lazy(() => import("./ReleaseNotes").then(({ ReleaseNotes }) => ({ default: ReleaseNotes })));

/** The package form's offer: the package manager installs it, from the software installer or a terminal. */
export interface PackageOffer {
  file: PackageFile;
  handedOver: boolean;
  error: string;
}

export interface UpdateDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  version: string;
  notes: string;
  installing: boolean;
  onInstall: () => void;
  // Present when the package manager installed this copy: onInstall then opens the package.
  packageOffer?: PackageOffer;
}

/** A holder's update, as its dialog shows and installs it. */
export function offerOf(updater: Updater): Omit<UpdateDialogProps, "open" | "onOpenChange"> {
  const offer = {
    version: updater.version,
    notes: updater.notes,
    installing: updater.installing,
  };
  if (updater.form === "package" && updater.packageFile) {
    return {
      ...offer,
      onInstall: () => void updater.openInSoftwareInstaller(),
      packageOffer: { file: updater.packageFile, handedOver: updater.handedOver, error: updater.handOverError },
    };
  }
  return { ...offer, onInstall: () => void updater.installAndRelaunch() };
}

function CopyCommand({ command }: { command: string }) {
  const [copied, setCopied] = useState(false);
  const copy = () =>
    writeText(command).then(
      () => setCopied(true),
      (error: unknown) => console.error("Failed to copy the install command:", error),
    );
  return (
    <div className="flex items-start gap-1 rounded-md border bg-muted/50 py-1 pr-1 pl-3">
      {/* Wrapped anywhere, so the whole path shows however long it is. */}
      <code data-install-command className="min-w-0 flex-1 py-1 font-mono text-xs break-all select-text">
        {command}
      </code>
      <Button variant="subtle" size="icon-sm" aria-label="Copy Command" onClick={() => void copy()}>
        {copied ? <CheckIcon /> : <CopyIcon />}
      </Button>
    </div>
  );
}

function PackageInstructions({ offer }: { offer: PackageOffer }) {
  return (
    <div className="flex flex-col gap-2 text-[13px]">
      <p className="text-muted-foreground">
        Kestrum was installed by the system&apos;s package manager, so the update is a package for it. Open it in
        your software installer, or install it in a terminal:
      </p>
      <CopyCommand command={offer.file.command} />
      {offer.error ? (
        <p role="alert" className="text-xs text-destructive">
          {offer.error}
        </p>
      ) : offer.handedOver ? (
        <p className="text-xs text-muted-foreground">The package is open in your software installer.</p>
      ) : null}
    </div>
  );
}

export function UpdateDialog({ open, onOpenChange, version, notes, installing, onInstall, packageOffer }: UpdateDialogProps) {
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
            {packageOffer && <PackageInstructions offer={packageOffer} />}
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
                  {packageOffer ? "Opening..." : "Installing..."}
                </>
              ) : packageOffer ? (
                "Open in Software Installer"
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
