// Facts about the operating system the host runs on.
import { invoke } from "./invoke";

export interface OsInfo {
  platform: string; // "linux", "macos", "windows"
  version: string;
  arch: string; // "x86_64", "aarch64", …
  family: string; // "unix" or "windows"
  locale: string | null; // BCP 47, e.g. "en-US"
  type: string; // "Linux", "Darwin", "Windows_NT"
  exeExtension: string; // "" or "exe"
}

let cached: Promise<OsInfo> | undefined;

export function getOsInfo(): Promise<OsInfo> {
  cached ??= invoke<OsInfo>("os.info");
  cached.catch(() => (cached = undefined));
  return cached;
}

export async function platform(): Promise<string> {
  return (await getOsInfo()).platform;
}
