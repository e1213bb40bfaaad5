import { recognizeAgentScreen } from "./agentScreen";
import { findPrompt } from "./promptAnalysis";
import type { DetectionConfig, DetectionResult } from "./types";

export const SHELL_COMMANDS: ReadonlySet<string> = new Set([
  "zsh", "bash", "fish", "sh", "dash", "ksh", "csh", "tcsh", "pwsh", "nu",
]);

export const SNAPSHOT_PROMPT_CONFIDENCE = 0.75;
export const SNAPSHOT_CONFIDENCE = 0.6;

export function isShell(foregroundCommand: string | undefined): boolean {
  const command = foregroundCommand?.trim().toLowerCase();
  return !command || SHELL_COMMANDS.has(command);
}

/**
 * Status of a pane the user is not looking at, from one capture of its text
 * and its foreground command. While the agent program runs, its recogniser
 * reads the screen as the live analysis does; a shell in front, or a screen
 * the recogniser does not know, goes by the generic prompt rules.
 */
export function classifyPaneSnapshot(
  paneText: string | undefined,
  foregroundCommand: string | undefined,
  config?: Partial<DetectionConfig>,
): DetectionResult {
  const shell = isShell(foregroundCommand);
  const lines = (paneText ?? "").split("\n");
  const reading = shell ? undefined : recognizeAgentScreen(lines, config?.screenRecognizer);
  const analysis = reading ?? findPrompt(lines, config);
  const status = reading?.status ?? (analysis.status === "waiting_input" ? "waiting_input" : shell ? "idle" : "busy");
  return {
    status,
    confidence: status === "waiting_input" ? SNAPSHOT_PROMPT_CONFIDENCE : SNAPSHOT_CONFIDENCE,
    source: "tmux-snapshot",
    timestamp: Date.now(),
    ...(analysis.promptInfo && { promptInfo: analysis.promptInfo }),
  };
}
