import { readClaudeScreen } from "./claudeScreen";
import { readCodexScreen } from "./codexScreen";
import type { AgentScreenReading, ScreenRecognizer } from "./screenLayout";
import type { ScreenRecognizerKind } from "./types";

const RECOGNIZERS: Record<ScreenRecognizerKind, ScreenRecognizer> = {
  "claude-code": readClaudeScreen,
  codex: readCodexScreen,
};

// Older renderings draw the input box and dialogs inside a rounded box; the
// side borders become spaces so that columns and indents stay as drawn.
const BOXED_LINE = /^(\s*)│(.*)│$/;

function unboxed(line: string): string {
  const text = line.trimEnd();
  const boxed = text.endsWith("│") ? BOXED_LINE.exec(text) : null;
  return boxed ? `${boxed[1]} ${boxed[2]}`.trimEnd() : text;
}

/** The program's reading of a screen's lines, or undefined when no recogniser is configured or it does not know the layout. */
export function recognizeAgentScreen(lines: string[], kind: ScreenRecognizerKind | undefined): AgentScreenReading | undefined {
  if (!kind) return undefined;
  return RECOGNIZERS[kind](lines.map(unboxed));
}
