import { useCallback, useEffect, useRef, useState } from "react";
import { relaunch } from "../platform/process";
import * as updater from "../platform/updater";
import { useAnalytics } from "../services/analytics";

export const UPDATE_CHECK_INTERVAL_MS = 7_200_000;

export interface UpdaterState {
  available: boolean;
  version: string;
  currentVersion: string;
  notes: string;
  date: Date | null;
  downloading: boolean;
  downloaded: boolean;
  installing: boolean;
  form: updater.UpdateForm;
  // The package form's downloaded file, and what came of handing it to the software installer.
  packageFile: updater.PackageFile | null;
  handedOver: boolean;
  handOverError: string;
}

export interface Updater extends UpdaterState {
  checkForUpdate: () => Promise<void>;
  installAndRelaunch: () => Promise<void>;
  openInSoftwareInstaller: () => Promise<void>;
}

const IDLE: UpdaterState = {
  available: false,
  version: "",
  currentVersion: "",
  notes: "",
  date: null,
  downloading: false,
  downloaded: false,
  installing: false,
  form: "program",
  packageFile: null,
  handedOver: false,
  handOverError: "",
};

function publicationTime(text: string | undefined): Date | null {
  if (!text) return null;
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && "message" in error) return String(error.message);
  return String(error);
}

/**
 * One holder's view of the updater: it checks when created and every two hours, downloading what it finds.
 * The program form installs in place and relaunches; the package form hands the package to the software installer.
 */
export function useUpdater(): Updater {
  // Read through a ref so the cycles, and the automatic checks, keep one identity.
  const client = useAnalytics();
  const analytics = useRef(client);
  analytics.current = client;
  const [state, setState] = useState(IDLE);
  const found = useRef<updater.Update | null>(null);
  const checking = useRef(false);

  const update = useCallback((change: Partial<UpdaterState>) => setState((current) => ({ ...current, ...change })), []);

  const checkForUpdate = useCallback(async () => {
    if (checking.current) return;
    checking.current = true;
    try {
      const next = await updater.check();
      if (!next) return;
      found.current = next;
      update({
        available: true,
        version: next.version,
        currentVersion: next.currentVersion,
        notes: next.body ?? "",
        date: publicationTime(next.date),
        downloading: true,
        form: next.form,
      });
      const started = performance.now();
      const packageFile = await updater.download(next);
      analytics.current?.capture("Download Update", {
        from_version: next.currentVersion,
        to_version: next.version,
        duration_ms: Math.round(performance.now() - started),
      });
      update({ downloading: false, downloaded: true, packageFile });
    } catch (error) {
      console.error("Failed to check for updates:", error);
      update({ downloading: false });
    } finally {
      checking.current = false;
    }
  }, [update]);

  const installAndRelaunch = useCallback(async () => {
    const next = found.current;
    if (!next) return;
    const versions = { from_version: next.currentVersion, to_version: next.version };
    analytics.current?.capture("Install Update", versions);
    update({ installing: true });
    try {
      await updater.install(next);
    } catch (error) {
      analytics.current?.capture("Install Update Failed", { ...versions, error: errorText(error) });
      console.error("Failed to install update:", error);
      update({ installing: false });
      return;
    }
    analytics.current?.capture("Install Update Success", versions);
    // The new program is in place; should starting it fail, the user can try again.
    await relaunch().catch((error: unknown) => {
      console.error("Failed to restart into the update:", error);
      update({ installing: false });
    });
  }, [update]);

  // The package form: the package manager installs it, so nothing restarts here.
  const openInSoftwareInstaller = useCallback(async () => {
    const next = found.current;
    if (!next) return;
    update({ installing: true, handOverError: "" });
    try {
      await updater.install(next);
      analytics.current?.capture("Open Update Package", { from_version: next.currentVersion, to_version: next.version });
      update({ installing: false, handedOver: true });
    } catch (error) {
      console.error("Failed to open the update package:", error);
      update({ installing: false, handOverError: errorText(error) });
    }
  }, [update]);

  useEffect(() => {
    void checkForUpdate();
    const timer = setInterval(() => void checkForUpdate(), UPDATE_CHECK_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [checkForUpdate]);

  return { ...state, checkForUpdate, installAndRelaunch, openInSoftwareInstaller };
}
