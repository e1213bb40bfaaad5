import { useState } from "react";
import { LoaderCircleIcon } from "lucide-react";
import { Button } from "../components/button";
import { useAnalytics } from "../services/analytics";
import { offerOf, UpdateDialog } from "./UpdateDialog";
import { useUpdater } from "./useUpdater";

const SCREEN = "Settings/About";

/** The About section's update row: checks on demand and offers the update once downloaded. */
export function UpdateCheckButton({ installedVersion }: { installedVersion: string | null }) {
  const analytics = useAnalytics();
  const updater = useUpdater();
  const [checking, setChecking] = useState(false);
  const [dialogOpen, setDialogOpen] = useState(false);

  const downloading = updater.available && updater.downloading;
  const ready = updater.available && updater.downloaded && !updater.downloading;

  const onClick = async () => {
    if (ready) {
      analytics?.capture("Open Update Dialog", { $screen_name: SCREEN });
      setDialogOpen(true);
      return;
    }
    analytics?.capture("Check for Updates", { $screen_name: SCREEN, version: installedVersion });
    setChecking(true);
    // The cycle reports its own failures.
    await updater.checkForUpdate();
    setChecking(false);
  };

  const busy = checking || downloading;
  return (
    <>
      <Button variant="outline" size="sm" disabled={busy} onClick={() => void onClick()}>
        {busy && <LoaderCircleIcon className="animate-spin" />}
        {checking ? "Checking..." : downloading ? "Downloading..." : ready ? "Update Available" : "Check for Updates"}
      </Button>
      <UpdateDialog open={dialogOpen} onOpenChange={setDialogOpen} {...offerOf(updater)} />
    </>
  );
}
