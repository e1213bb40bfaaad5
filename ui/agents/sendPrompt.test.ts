import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import type { AgentStatus } from "../detection/types";
import {
  attributedLines,
  mayReceivePrompt,
  sendFirstPrompt,
  sendPrompt,
  type AgentScreen,
  type PromptTarget,
  type SendOptions,
  type SessionInput,
  type SkipReason,
} from "./sendPrompt";

// Screens of the real programs: ./fixtures with their attributes (tmux
// capture-pane -e), the rig's timeline as plain text.
const attributed = (name: string) => readFileSync(join(import.meta.dirname, "fixtures", `${name}.ansi`), "utf8");
const timeline = (name: string) => readFileSync(join(import.meta.dirname, "../detection/fixtures/rig-timeline", `${name}.txt`), "utf8");
const running = (screen: string, currentCommand: string): AgentScreen => ({ alive: true, currentCommand, screen });
const FAINT = (text: string) => `\x1b[2m${text}\x1b[22m`;

describe("may an agent be sent a prompt now", () => {
  const forced: SendOptions = { force: true };
  const status = (word: AgentStatus, force = false): SendOptions => ({ status: word, force });
  test.each<[string, string, AgentScreen, SendOptions, SkipReason | "send"]>([
    ["Claude Code at its empty prompt", "claude-code-cli", running(attributed("claude-empty"), "claude"), {}, "send"],
    ["Claude Code after a turn", "claude-code-cli", running(timeline("claude-idle-markdown-question"), "claude"), {}, "send"],
    ["Codex at its prompt, showing its faint placeholder", "codex-cli", running(attributed("codex-empty"), "node"), {}, "send"],
    // A paste would merge with what is typed, forced or not.
    ["Claude Code with a draft", "claude-code-cli", running(attributed("claude-draft"), "claude"), forced, "has a draft"],
    ["Codex with a draft", "codex-cli", running(attributed("codex-draft"), "node"), forced, "has a draft"],
    ["Codex with a draft in plain text, drawn like its placeholder", "codex-cli", running(timeline("codex-idle-draft"), "node"), {}, "has a draft"],
    ["Claude Code with a slash command typed", "claude-code-cli", running(timeline("claude-idle-slash-list"), "claude"), {}, "has a draft"],
    ["Claude Code with an interrupted message put back", "claude-code-cli", running(timeline("claude-idle-turn-interrupted"), "claude"), {}, "has a draft"],
    // An Enter under an approval answers it: Codex ran the command. Never forced.
    ["Codex showing a tool approval", "codex-cli", running(timeline("codex-waiting-tool-approval"), "node"), forced, "asks a question"],
    ["Codex asking for trust", "codex-cli", running(timeline("codex-waiting-trust-dialog"), "node"), forced, "asks a question"],
    ["Claude Code showing a tool approval", "claude-code-cli", running(timeline("claude-waiting-tool-approval"), "claude"), forced, "asks a question"],
    ["Claude Code asking a question", "claude-code-cli", running(timeline("claude-waiting-question"), "claude"), forced, "asks a question"],
    // The program's event says it asks before its screen shows it.
    ["Claude Code at rest on screen, waiting by its event", "claude-code-cli", running(attributed("claude-empty"), "claude"), status("waiting_input", true), "asks a question"],
    ["Claude Code at rest on screen, busy by its event", "claude-code-cli", running(attributed("claude-empty"), "claude"), status("busy"), "busy"],
    ["Claude Code with a draft, busy by the status its typing gave", "claude-code-cli", running(attributed("claude-draft"), "claude"), status("busy"), "has a draft"],
    ["Claude Code at rest on screen, busy by its event, forced", "claude-code-cli", running(attributed("claude-empty"), "claude"), status("busy", true), "send"],
    ["Claude Code streaming a reply", "claude-code-cli", running(timeline("claude-busy-streaming"), "claude"), {}, "busy"],
    ["Claude Code streaming a reply, forced", "claude-code-cli", running(timeline("claude-busy-streaming"), "claude"), forced, "send"],
    ["Codex running a command", "codex-cli", running(timeline("codex-busy-command-running"), "node"), {}, "busy"],
    ["Codex with a message queued", "codex-cli", running(timeline("codex-busy-message-queued"), "node"), {}, "busy"],
    // The program's first moments: an Enter then is swallowed and the text stays behind as a draft.
    ["a program that has drawn nothing yet", "claude-code-cli", running("\n\n\n", "claude"), forced, "starting"],
    ["the login shell still in front", "codex-cli", running("$ codex\n", "bash"), forced, "starting"],
    ["a session that has ended", "claude-code-cli", { alive: false, currentCommand: "", screen: "" }, forced, "gone"],
    ["a program the app does not know", "vim", running("~\n", "vim"), forced, "unknown program"],
    // A shell agent: at an empty prompt, no program in front, nothing typed.
    ["a shell at its prompt", "terminal", running("me@box:~/shop$ ls\nREADME\nme@box:~/shop$ \n\n", "bash"), {}, "send"],
    ["a zsh at its prompt, its suggestion faint", "terminal", running(`shop % ${FAINT("git push --force")}\n`, "zsh"), {}, "send"],
    ["a shell with a command typed", "terminal", running("me@box:~/shop$ rm -rf bui\n", "bash"), forced, "has a draft"],
    ["a shell whose profile still prints", "terminal", running("Welcome to the build box\n", "bash"), {}, "has a draft"],
    ["a shell that has drawn nothing yet", "terminal", running("\n\n", "bash"), forced, "starting"],
    ["a program in the shell's terminal", "terminal", running("~\n~\n:", "vim"), {}, "busy"],
    ["a program in the shell's terminal, forced", "terminal", running("~\n~\n:", "vim"), forced, "send"],
  ])("%s", (_name, agentType, screen, options, expected) => {
    const verdict = mayReceivePrompt(agentType, screen, options);
    expect(verdict.send ? "send" : verdict.reason).toBe(expected);
  });
});

test("attributes: faint text is blanked out of what counts as typed, colours and links are no text", () => {
  const { lines, solid } = attributedLines("\x1b[1m›\x1b[0m \x1b[2mAsk\x1b[22m typed \x1b[38;5;2mgreen\x1b[39m \x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\\n");
  expect(lines).toEqual(["› Ask typed green link"]);
  expect(solid).toEqual(["›     typed green link"]);
});

/** A session that shows the screens given, one a read (the last one from then on), and the pastes it was sent. */
function session(...screens: AgentScreen[]): SessionInput & { pasted: [string, string, string][]; reads: number } {
  const input = {
    pasted: [] as [string, string, string][],
    reads: 0,
    read: async () => screens[Math.min(input.reads++, screens.length - 1)]!,
    paste: async ({ agentId }: PromptTarget, text: string, key: string) => void input.pasted.push([agentId, text, key]),
  };
  return input;
}

describe("sending", () => {
  test("an agent at its prompt is sent the text, trailing blanks cut, with its submit key", async () => {
    const input = session(running(attributed("codex-empty"), "node"));
    const outcome = await sendPrompt({ agentId: "co_zA", agentType: "codex-cli" }, "first line\nsecond line\n\n", { input });
    expect(outcome).toEqual({ sent: true });
    expect(input.pasted).toEqual([["co_zA", "first line\nsecond line", "Enter"]]);
  });

  test.each<[string, AgentScreen, SendOptions, SkipReason]>([
    ["a draft", running(attributed("claude-draft"), "claude"), { force: true }, "has a draft"],
    ["an approval", running(timeline("claude-waiting-tool-approval"), "claude"), { force: true }, "asks a question"],
    ["a blank screen", running("", "claude"), {}, "starting"],
    ["a turn under way", running(timeline("claude-busy-streaming"), "claude"), {}, "busy"],
  ])("an agent showing %s is sent nothing", async (_name, screen, options, reason) => {
    const input = session(screen);
    expect(await sendPrompt({ agentId: "co_zB", agentType: "claude-code-cli" }, "hello", { input, ...options })).toEqual({ sent: false, reason });
    expect(input.pasted).toEqual([]);
  });

  test("an agent on an ssh host is read and sent to through that host", async () => {
    const targets: PromptTarget[] = [];
    const input: SessionInput = {
      read: async (target) => (targets.push(target), running(attributed("claude-empty"), "claude")),
      paste: async (target) => void targets.push(target),
    };
    const target = { agentId: "co_zC", agentType: "claude-code-cli", host: "build-box" };
    expect(await sendPrompt(target, "hello", { input })).toEqual({ sent: true });
    expect(targets).toEqual([target, target]);
  });
});

describe("a shell's first prompt", () => {
  const shell = { agentId: "co_zD", agentType: "terminal" };

  test("is typed once the shell shows its empty prompt: not before, and not over what the user began", async () => {
    const input = session(
      { alive: false, currentCommand: "", screen: "" },
      running("\n\n", "bash"),
      running("Welcome to the build box\n", "bash"),
      running("Welcome to the build box\nnvm use\n", "nvm"),
      running("Welcome to the build box\n$ git sta\n", "bash"),
      running("Welcome to the build box\n$ git status\nclean\n$ \n", "bash"),
    );
    expect(await sendFirstPrompt(shell, "make test\n", { input })).toEqual({ sent: true });
    expect(input.reads).toBe(6);
    expect(input.pasted).toEqual([["co_zD", "make test", "Enter"]]);
  });

  test("is given up when no empty prompt shows in time", async () => {
    const input = session(running("$ half a command\n", "bash"));
    expect(await sendFirstPrompt(shell, "make test", { input, patienceMs: 250 })).toEqual({ sent: false, reason: "has a draft" });
    expect(input.pasted).toEqual([]);
  });
});
