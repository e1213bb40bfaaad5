import { invoke } from "./invoke";

// Ends the application with this status.
export function exit(code = 0): Promise<void> {
  return invoke<void>("process.exit", { code });
}

// Starts the application afresh (after an update was installed).
export function relaunch(): Promise<void> {
  return invoke<void>("process.restart");
}
