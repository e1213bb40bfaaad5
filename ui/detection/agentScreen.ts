import { readClaudeScreen } from "./claudeScreen";
import { readCodexScreen } from "./codexScreen";
import type { AgentScreenReading, ScreenRecognizer } from "./screenLayout";
import type { ScreenRecognizerKind } from "./types";

const RECOGNIZERS: Record<ScreenRecognizerKind, ScreenRecognizer> = {
  "claude-code": readClaudeScreen,
  codex: readCodexScreen,
};

/** The program's reading of a screen's lines, or undefined when no recogniser is configured or it does not know the layout. */
export function recognizeAgentScreen(lines: string[], kind: ScreenRecognizerKind | undefined): AgentScreenReading | undefined {
  if (!kind) return undefined;
  return RECOGNIZERS[kind](lines.map((line) => line.trimEnd()));
}
