// The host's updater: signed releases found, downloaded and verified, then
// installed in place of the running program. Restarting into it is
// `relaunch` in ./process.
import { invoke } from "./invoke";

// A newer release, as a check found it. `rid` is the host's handle for it.
export interface Update {
  rid: number;
  version: string;
  currentVersion: string;
  date?: string; // the manifest's pub_date, RFC 3339
  body?: string; // the release notes, Markdown
}

// The newer release, or null when the running version is the latest.
export function check(): Promise<Update | null> {
  return invoke<Update | null>("updater.check");
}

// Resolves once the package is downloaded and its signature verified.
export function download(update: Update): Promise<void> {
  return invoke<void>("updater.download", { rid: update.rid });
}

// Replaces the installed program with the downloaded one.
export function install(update: Update): Promise<void> {
  return invoke<void>("updater.install", { rid: update.rid });
}

export function downloadAndInstall(update: Update): Promise<void> {
  return invoke<void>("updater.download_and_install", { rid: update.rid });
}
