import { useState } from "react";
import { DownloadIcon, LoaderCircleIcon } from "lucide-react";
import { Button } from "../components/button";
import { cn } from "../components/cn";
import { Tooltip } from "../components/tooltip";
import { formatTimeAgo } from "../base/formatTimeAgo";
import { offerOf, UpdateDialog } from "./UpdateDialog";
import { useUpdater, type UpdaterState } from "./useUpdater";

function UpdateLines({ state, vibrancy }: { state: UpdaterState; vibrancy: boolean }) {
  const age = state.date ? ` · ${formatTimeAgo(state.date.getTime())}` : "";
  return (
    <span className="flex min-w-0 flex-col items-start text-left leading-tight">
      <span className={cn("text-[13px] font-medium", vibrancy ? "vibrancy-text" : "text-primary")}>
        {state.downloading ? "Downloading Update" : "Update Available"}
      </span>
      <span className={cn("text-[11px]", vibrancy ? "vibrancy-text-muted" : "text-primary/70")}>
        v{state.version}
        {age}
      </span>
    </span>
  );
}

/** The sidebar's entry for a found update: shown from the moment it is found, clickable once downloaded. */
export function UpdateButton({ collapsed, macOSForm }: { collapsed: boolean; macOSForm: boolean }) {
  const updater = useUpdater();
  const [dialogOpen, setDialogOpen] = useState(false);
  // A package that failed to download or verify is not offered: there is nothing to install.
  if (!updater.available || (!updater.downloading && !updater.downloaded)) return null;

  const ready = updater.downloaded && !updater.downloading;
  const glyph = updater.downloading ? (
    <LoaderCircleIcon className={cn("animate-spin", !macOSForm && "text-primary")} />
  ) : (
    <DownloadIcon className={cn(!macOSForm && "text-primary")} />
  );
  const button = (
    <Button
      variant={macOSForm ? "vibrancy" : "ghost"}
      size={collapsed ? "icon-sm" : "row"}
      aria-label={updater.downloading ? "Downloading Update" : "Update Available"}
      data-update-button
      // Disabled it still shows its tooltip, so it is drawn dimmed rather than inert.
      aria-disabled={!ready}
      className={cn(!collapsed && "h-auto min-h-8 py-1.5", !ready && "cursor-not-allowed opacity-70 hover:bg-transparent")}
      onClick={() => ready && setDialogOpen(true)}
    >
      {glyph}
      {!collapsed && <UpdateLines state={updater} vibrancy={macOSForm} />}
    </Button>
  );

  return (
    <>
      {collapsed ? (
        <Tooltip side="right" content={<UpdateLines state={updater} vibrancy={false} />}>
          {button}
        </Tooltip>
      ) : (
        button
      )}
      <UpdateDialog open={dialogOpen} onOpenChange={setDialogOpen} {...offerOf(updater)} />
    </>
  );
}
