import { inputHoldsDraft, recognizeAgentScreen } from "./agentScreen";
import { isShell } from "./paneSnapshot";
import type { AgentStatus, DetectionConfig } from "./types";

/** Why text sent from outside must not be typed into an agent now. */
export type NotReady = { code: "waiting" | "draft" | "busy" | "not_ready"; message: string };

// A shell prompt ends in one of these, with nothing typed after it.
const SHELL_PROMPT_END = /[$#%>❯›]$/;

/**
 * Whether text typed into the agent now would land on an empty input line
 * and be taken as a new message: never while a question or approval is open
 * (its Enter would answer it), never over a draft (the text would merge with
 * it), and while the agent is busy only when `force` says so. `status` is
 * the status store's word, which an agent program's event may have set
 * before the screen shows it.
 */
export function inputReadiness(
  screen: string,
  foregroundCommand: string,
  status: AgentStatus,
  config: Partial<DetectionConfig> | undefined,
  force: boolean,
): NotReady | null {
  const lines = screen.split("\n").map((line) => line.trimEnd());
  if (status === "waiting_input") return { code: "waiting", message: "the agent waits on a question; nothing was sent" };
  const shell = isShell(foregroundCommand);
  if (config?.screenRecognizer) {
    if (shell) return { code: "not_ready", message: "the agent's program is not running; nothing was sent" };
    const reading = recognizeAgentScreen(lines, config.screenRecognizer);
    if (reading?.status === "waiting_input") return { code: "waiting", message: "the agent waits on a question; nothing was sent" };
    const draft = inputHoldsDraft(lines, config.screenRecognizer);
    if (!reading || draft === undefined) return { code: "not_ready", message: "the agent's input line is not on screen; nothing was sent" };
    if (draft) return { code: "draft", message: "the agent's input line holds a draft; nothing was sent" };
    if ((reading.status === "busy" || status === "busy") && !force)
      return { code: "busy", message: "the agent is busy; nothing was sent (--force sends it anyway)" };
    return null;
  }
  if (!shell) return force ? null : { code: "busy", message: "a program runs in the terminal; nothing was sent (--force sends it anyway)" };
  const last = lines.filter((line) => line.trim() !== "").at(-1) ?? "";
  if (!SHELL_PROMPT_END.test(last)) return { code: "draft", message: "the shell's command line is not empty; nothing was sent" };
  return null;
}
