// Whether an agent's screen shows its input empty and waiting: the only state
// in which the app may send it a prompt without typing over the user.
import { recognizeAgentScreen } from "./agentScreen";
import { isRule, lastNonBlank } from "./screenLayout";
import type { ScreenRecognizerKind } from "./types";

const SHELLS = new Set(["bash", "zsh", "fish", "sh", "dash", "ksh"]);
// A shell's prompt ends in one of these, with nothing typed after it.
const SHELL_PROMPT_END = /[$#%>❯›]\s*$/;
const CLAUDE_INPUT = /^\s*[❯>]\s?(.*)$/;
const CODEX_INPUT = /^›\s?(.*)$/;

/** Null when a prompt may be sent; otherwise why not, in the user's words. */
export function composerBusy(lines: string[], kind: ScreenRecognizerKind | undefined, foreground: string): string | null {
  const bottom = lastNonBlank(lines);
  if (bottom < 0) return "The agent's screen is empty";
  if (!kind) {
    if (!SHELLS.has(foreground)) return `The agent's shell is running ${foreground || "a program"}`;
    return SHELL_PROMPT_END.test(lines[bottom]) ? null : "Something is typed at the agent's prompt";
  }
  const reading = recognizeAgentScreen(lines, kind);
  if (!reading) return "The agent's screen could not be read";
  if (reading.status === "busy") return "The agent is working";
  if (reading.status !== "idle") return "The agent is waiting for an answer";
  // The input line: a ❯ line right under a rule (Claude Code), the › line (Codex).
  for (let at = bottom; at >= Math.max(0, bottom - 25); at--) {
    const input = (kind === "claude-code" ? CLAUDE_INPUT : CODEX_INPUT).exec(lines[at].trimEnd());
    if (!input || (kind === "claude-code" && !isRule(lines[at - 1] ?? ""))) continue;
    // What shows there is a draft, or a placeholder the screen's text cannot tell from one.
    return input[1]!.trim() === "" ? null : "The agent's input holds text";
  }
  return "The agent's input could not be found";
}
