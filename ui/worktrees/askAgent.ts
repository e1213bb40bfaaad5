// Sends a task's agent a prompt, only while its input is empty and waiting.
import { composerBusy } from "../detection/composer";
import type { ScreenRecognizerKind } from "../detection/types";
import { pasteIntoSession } from "../platform/control";
import { invoke } from "../platform/invoke";

interface PaneSnapshot {
  content: string;
  currentCommand: string;
}

/** Null once sent; otherwise why it was not, and nothing was typed. */
export async function askAgent(sessionName: string, kind: ScreenRecognizerKind | undefined, text: string): Promise<string | null> {
  const snapshot = await invoke<PaneSnapshot>("get_tmux_pane_snapshot", { sessionName });
  const busy = composerBusy(snapshot.content.split("\n"), kind, snapshot.currentCommand);
  if (busy) return `${busy}: the prompt was not sent.`;
  await pasteIntoSession(sessionName, text);
  return null;
}
