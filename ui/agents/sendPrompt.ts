// Sending text to an agent from outside its terminal (a prompt to several
// agents, a script) with the care a user's own hands take: the text goes in
// only when the program sits at its prompt with nothing typed, as one
// bracketed paste followed by the program's submit key. Anything else would
// type over the user: a draft merges with the paste, an Enter in the
// program's first moments is swallowed, and an Enter under an approval
// answers it.
import { recognizeAgentScreen } from "../detection/agentScreen";
import { SHELL_COMMANDS } from "../detection/paneSnapshot";
import { isRule } from "../detection/screenLayout";
import type { ScreenRecognizerKind } from "../detection/types";
import { invoke } from "../platform/invoke";
import { getAgentTypeDefinition } from "./agentTypeRegistry";

/** Why an agent was not sent the text. */
export type SkipReason =
  | "busy"
  | "has a draft"
  | "gone"
  | "asks a question"
  | "starting"
  | "not an agent program"
  | "on another machine";

export type Verdict = { send: true } | { send: false; reason: SkipReason };

/** The agent's session as the host reads it: its screen carries SGR attributes, so faint placeholder text tells from a draft. */
export interface AgentScreen {
  alive: boolean;
  currentCommand: string;
  screen: string;
}

export interface PromptTarget {
  agentId: string;
  agentType: string;
  /** The ssh host of a remote workspace's agent. */
  host?: string;
}

export type SendOutcome = { sent: true } | { sent: false; reason: SkipReason };

/** How the screen is read and the text pasted; the host's commands unless a caller brings its own. */
export interface SessionInput {
  read(sessionName: string): Promise<AgentScreen>;
  paste(sessionName: string, text: string, submitKey: string): Promise<void>;
}

export const hostSessionInput: SessionInput = {
  read: (sessionName) => invoke<AgentScreen>("read_agent_screen", { sessionName }),
  paste: (sessionName, text, submitKey) => invoke<void>("paste_to_agent", { sessionName, text, submitKey }).then(() => {}),
};

/** Each line's text, and the same with its faint characters blanked out. */
export function attributedLines(screen: string): { lines: string[]; solid: string[] } {
  const lines: string[] = [];
  const solid: string[] = [];
  let faint = false;
  for (const raw of screen.replace(/\n$/, "").split("\n")) {
    let text = "";
    let kept = "";
    for (let at = 0; at < raw.length; ) {
      if (raw[at] !== "\x1b") {
        const char = String.fromCodePoint(raw.codePointAt(at)!);
        text += char;
        kept += faint ? " " : char;
        at += char.length;
        continue;
      }
      const sgr = /^\x1b\[([0-9;:]*)m/.exec(raw.slice(at, at + 64));
      if (sgr) {
        faint = faintAfter(faint, sgr[1]!);
        at += sgr[0].length;
        continue;
      }
      // Hyperlinks and other strings are no text; any other escape is two characters.
      const string = /^\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)/.exec(raw.slice(at));
      at += string ? string[0].length : 2;
    }
    lines.push(text.trimEnd());
    solid.push(kept.trimEnd());
  }
  return { lines, solid };
}

function faintAfter(faint: boolean, params: string): boolean {
  const codes = params === "" ? ["0"] : params.split(/[;:]/);
  for (let i = 0; i < codes.length; i++) {
    const code = codes[i];
    if (code === "0" || code === "" || code === "22") faint = false;
    else if (code === "2") faint = true;
    // Colours carry their own numbers: 38;5;n and 38;2;r;g;b.
    else if (code === "38" || code === "48" || code === "58") i += codes[i + 1] === "5" ? 2 : codes[i + 1] === "2" ? 4 : 0;
  }
  return faint;
}

const CLAUDE_COMPOSER = /^\s*[❯>](?:\s|$)/;
const CODEX_COMPOSER = /^›(?:\s|$)/;

/** The composer's lines: from its marked line to the rule under it (Claude Code), or to the first line that is no part of it (Codex). */
function composerLines(lines: string[], kind: ScreenRecognizerKind): { from: number; to: number } | null {
  for (let at = lines.length - 1; at >= 0; at--) {
    if (kind === "claude-code") {
      if (!CLAUDE_COMPOSER.test(lines[at]!) || at === 0 || !isRule(lines[at - 1]!)) continue;
      let to = at;
      while (to + 1 < lines.length && !isRule(lines[to + 1]!)) to++;
      return to + 1 < lines.length ? { from: at, to } : null;
    }
    if (!CODEX_COMPOSER.test(lines[at]!)) continue;
    let to = at;
    while (to + 1 < lines.length && /^\s{2}\S/.test(lines[to + 1]!) && !isRule(lines[to + 1]!)) to++;
    return { from: at, to };
  }
  return null;
}

/** Whether the composer holds text of the user's own: anything but the marker, blanks and the faint placeholder. */
function holdsDraft(solid: string[], { from, to }: { from: number; to: number }): boolean {
  const typed = solid.slice(from, to + 1).join("\n").replace(/^\s*[❯>›]/, "");
  return typed.replace(/[\s\u00a0]/g, "") !== "";
}

/** May this agent be sent text now? Only at its program's prompt, with nothing typed and no question open. */
export function mayReceivePrompt(agentType: string, session: AgentScreen): Verdict {
  if (!session.alive) return { send: false, reason: "gone" };
  const kind = getAgentTypeDefinition(agentType)?.detection.config?.screenRecognizer;
  if (!kind) return { send: false, reason: "not an agent program" };
  // The login shell in front: the program has not started yet (or has left).
  const command = session.currentCommand.trim().toLowerCase();
  if (command === "" || SHELL_COMMANDS.has(command)) return { send: false, reason: "starting" };
  const { lines, solid } = attributedLines(session.screen);
  const reading = recognizeAgentScreen(lines, kind);
  // Nothing of the program drawn yet: an Enter now would be swallowed.
  if (!reading) return { send: false, reason: "starting" };
  if (reading.status === "busy") return { send: false, reason: "busy" };
  if (reading.status === "waiting_input") return { send: false, reason: "asks a question" };
  const composer = composerLines(lines, kind);
  if (!composer) return { send: false, reason: "starting" };
  if (holdsDraft(solid, composer)) return { send: false, reason: "has a draft" };
  return { send: true };
}

/**
 * Sends the text to the agent if it may be sent it now, judged on its
 * screen read just before. The programs drop trailing white space anyway.
 */
export async function sendPrompt(target: PromptTarget, text: string, input: SessionInput = hostSessionInput): Promise<SendOutcome> {
  // Only this machine's tmux is read and pasted to.
  if (target.host) return { sent: false, reason: "on another machine" };
  const submitKey = getAgentTypeDefinition(target.agentType)?.submitKey;
  if (!submitKey) return { sent: false, reason: "not an agent program" };
  const verdict = mayReceivePrompt(target.agentType, await input.read(target.agentId));
  if (!verdict.send) return { sent: false, reason: verdict.reason };
  await input.paste(target.agentId, text.trimEnd(), submitKey);
  return { sent: true };
}
