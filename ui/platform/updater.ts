// The host's updater: signed releases found, downloaded and verified, then
// installed in place of the running program. Restarting into it is
// `relaunch` in ./process. A copy the package manager installed gets the
// Debian package instead, which the host hands to the desktop's software
// installer and never installs itself.
import { invoke } from "./invoke";

// What an update replaces: the running program, or (installed by the package manager) the package.
export type UpdateForm = "program" | "package";

// A newer release, as a check found it. `rid` is the host's handle for it.
export interface Update {
  rid: number;
  version: string;
  currentVersion: string;
  form: UpdateForm;
  date?: string; // the manifest's pub_date, RFC 3339
  body?: string; // the release notes, Markdown
}

// A downloaded Debian package: where it is, and the one command that installs it.
export interface PackageFile {
  path: string;
  command: string;
}

// The newer release, or null when the running version is the latest.
export function check(): Promise<Update | null> {
  return invoke<Update | null>("updater.check");
}

// Resolves once the package is downloaded and its signature verified; with
// the Debian package's file for the package form, null for the program.
export function download(update: Update): Promise<PackageFile | null> {
  return invoke<PackageFile | null>("updater.download", { rid: update.rid });
}

// Replaces the installed program with the downloaded one, or hands the
// Debian package to the software installer.
export function install(update: Update): Promise<void> {
  return invoke<void>("updater.install", { rid: update.rid });
}

export function downloadAndInstall(update: Update): Promise<void> {
  return invoke<void>("updater.download_and_install", { rid: update.rid });
}
