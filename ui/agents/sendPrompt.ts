// Sending text to an agent from outside its terminal (a prompt to several
// agents, the landing flow's request, a script, a shell's first prompt) with
// the care a user's own hands take: the text goes in only when the program
// (or the shell) sits at its prompt with nothing typed, as one bracketed
// paste followed by the submit key. Anything else would type over the user:
// a draft merges with the paste, an Enter in the program's first moments is
// swallowed, and an Enter under an approval answers it.
import { recognizeAgentScreen } from "../detection/agentScreen";
import { SHELL_COMMANDS } from "../detection/paneSnapshot";
import { isRule } from "../detection/screenLayout";
import type { AgentStatus, ScreenRecognizerKind } from "../detection/types";
import { invoke } from "../platform/invoke";
import { getAgentTypeDefinition } from "./agentTypeRegistry";

/** Why an agent was not sent the text. */
export type SkipReason =
  | "busy"
  | "has a draft"
  | "gone"
  | "asks a question"
  | "starting"
  | "unknown program";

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

/** What besides the screen bears on the verdict. */
export interface SendOptions {
  /**
   * The status store's word, which a program's own event may have set before
   * its screen shows it: "waiting_input" refuses, "busy" refuses unless forced.
   */
  status?: AgentStatus;
  /** Send into a busy agent (the text then waits in its composer); never over a draft or a question. */
  force?: boolean;
}

export type SendOutcome = { sent: true } | { sent: false; reason: SkipReason };

/** How the agent's screen is read and the text pasted; the host's commands unless a caller brings its own. */
export interface SessionInput {
  read(target: PromptTarget): Promise<AgentScreen>;
  paste(target: PromptTarget, text: string, submitKey: string): Promise<void>;
}

/** This machine's tmux, or the agent's ssh host's. */
export const hostSessionInput: SessionInput = {
  read: ({ agentId, host }) => invoke<AgentScreen>("read_agent_screen", { sessionName: agentId, host }),
  paste: ({ agentId, host }, text, submitKey) => invoke<void>("paste_to_agent", { sessionName: agentId, text, submitKey, host }).then(() => {}),
};

const EXPLANATIONS: Record<SkipReason, string> = {
  busy: "the agent is busy",
  "has a draft": "the agent's input line holds a draft",
  gone: "the agent's session is not running",
  "asks a question": "the agent waits on a question",
  starting: "the agent's input line is not on screen yet",
  "unknown program": "the agent's program is not one the app knows",
};

/** Why an agent was skipped, as a clause: "the agent is busy". */
export function explainSkip(reason: SkipReason): string {
  return EXPLANATIONS[reason];
}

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
// A shell's prompt ends in one of these, with nothing typed after it.
const SHELL_PROMPT_END = /[$#%>❯›]$/;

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

/**
 * A shell agent: the shell itself in front (no program running), its prompt
 * the last thing drawn, nothing typed after it. Faint text after the prompt
 * is a suggestion of the shell's (zsh's autosuggestions), not typed.
 */
function shellVerdict(shellInFront: boolean, solid: string[], force: boolean): Verdict {
  if (!shellInFront) return force ? { send: true } : { send: false, reason: "busy" };
  const last = solid.filter((line) => line.trim() !== "").at(-1);
  if (last === undefined) return { send: false, reason: "starting" };
  return SHELL_PROMPT_END.test(last) ? { send: true } : { send: false, reason: "has a draft" };
}

/**
 * May this agent be sent text now? Only at its program's prompt (or its
 * shell's), with nothing typed and no question open; while it is busy only
 * when forced.
 */
export function mayReceivePrompt(agentType: string, session: AgentScreen, { status, force = false }: SendOptions = {}): Verdict {
  if (!session.alive) return { send: false, reason: "gone" };
  const definition = getAgentTypeDefinition(agentType);
  if (!definition) return { send: false, reason: "unknown program" };
  // An Enter under a question answers it, whatever the screen shows yet.
  if (status === "waiting_input") return { send: false, reason: "asks a question" };
  const command = session.currentCommand.trim().toLowerCase();
  const shellInFront = command === "" || SHELL_COMMANDS.has(command);
  const { lines, solid } = attributedLines(session.screen);
  const kind = definition.detection.config?.screenRecognizer;
  if (!kind) return shellVerdict(shellInFront, solid, force);
  // The login shell in front: the program has not started yet (or has left).
  if (shellInFront) return { send: false, reason: "starting" };
  const reading = recognizeAgentScreen(lines, kind);
  // Nothing of the program drawn yet: an Enter now would be swallowed.
  if (!reading) return { send: false, reason: "starting" };
  if (reading.status === "waiting_input") return { send: false, reason: "asks a question" };
  if (reading.status === "busy" && !force) return { send: false, reason: "busy" };
  const composer = composerLines(lines, kind);
  if (!composer) return { send: false, reason: "starting" };
  if (holdsDraft(solid, composer)) return { send: false, reason: "has a draft" };
  // A draft on a screen at rest is what the user sees, though their typing may have read busy.
  if (status === "busy" && !force) return { send: false, reason: "busy" };
  return { send: true };
}

/**
 * Sends the text to the agent if it may be sent it now, judged on its
 * screen read just before. The programs drop trailing white space anyway.
 */
export async function sendPrompt(
  target: PromptTarget,
  text: string,
  { input = hostSessionInput, ...options }: SendOptions & { input?: SessionInput } = {},
): Promise<SendOutcome> {
  const definition = getAgentTypeDefinition(target.agentType);
  if (!definition) return { sent: false, reason: "unknown program" };
  const verdict = mayReceivePrompt(target.agentType, await input.read(target), options);
  if (!verdict.send) return { sent: false, reason: verdict.reason };
  await input.paste(target, text.trimEnd(), definition.submitKey);
  return { sent: true };
}

/**
 * Whether a first prompt is typed into the new session rather than handed to
 * the program as it starts: a shell's, and any agent's on an ssh host (whose
 * program starts as the host's own launch has it).
 */
export function typesFirstPrompt(agentType: string, host: string | undefined): boolean {
  return host !== undefined || getAgentTypeDefinition(agentType)?.launchCommand === undefined;
}

// How long a new session may take to show its prompt: a login shell's
// profile, a program's start.
const FIRST_PROMPT_PATIENCE_MS = 30_000;
const FIRST_PROMPT_POLL_MS = 100;

/**
 * Types a new session's first prompt once it shows its empty prompt, judged
 * by the same rule as any text sent from outside at every look: what a
 * profile prints on its way, or a line the user began typing, is waited out.
 * Answers the last outcome: not sent when no empty prompt came in time.
 */
export async function sendFirstPrompt(
  target: PromptTarget,
  text: string,
  { input = hostSessionInput, patienceMs = FIRST_PROMPT_PATIENCE_MS }: { input?: SessionInput; patienceMs?: number } = {},
): Promise<SendOutcome> {
  const until = Date.now() + patienceMs;
  for (;;) {
    const outcome = await sendPrompt(target, text, { input });
    if (outcome.sent || outcome.reason === "unknown program") return outcome;
    if (Date.now() >= until) return outcome;
    await new Promise((done) => setTimeout(done, FIRST_PROMPT_POLL_MS));
  }
}
