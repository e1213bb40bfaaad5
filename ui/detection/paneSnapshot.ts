import { analyzeScreenContent } from "./promptAnalysis";
import type { DetectionConfig, DetectionResult } from "./types";

export const SHELL_COMMANDS: ReadonlySet<string> = new Set([
  "zsh", "bash", "fish", "sh", "dash", "ksh", "csh", "tcsh", "pwsh", "nu",
]);

export const SNAPSHOT_PROMPT_CONFIDENCE = 0.75;
export const SNAPSHOT_CONFIDENCE = 0.6;

function isShell(foregroundCommand: string | undefined): boolean {
  const command = foregroundCommand?.trim().toLowerCase();
  return !command || SHELL_COMMANDS.has(command);
}

/** Status of a pane the user is not looking at, from one capture of its text and its foreground command. */
export function classifyPaneSnapshot(
  paneText: string | undefined,
  foregroundCommand: string | undefined,
  config?: Partial<DetectionConfig>,
): DetectionResult {
  const analysis = analyzeScreenContent(paneText ?? "", config);
  const status = analysis.status === "waiting_input" ? "waiting_input" : isShell(foregroundCommand) ? "idle" : "busy";
  return {
    status,
    confidence: status === "waiting_input" ? SNAPSHOT_PROMPT_CONFIDENCE : SNAPSHOT_CONFIDENCE,
    source: "tmux-snapshot",
    timestamp: Date.now(),
    ...(analysis.promptInfo && { promptInfo: analysis.promptInfo }),
  };
}
