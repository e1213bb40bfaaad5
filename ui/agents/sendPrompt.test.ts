import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import { attributedLines, mayReceivePrompt, sendPrompt, type AgentScreen, type SessionInput, type SkipReason } from "./sendPrompt";

// Screens of the real programs: ./fixtures with their attributes (tmux
// capture-pane -e), the rig's timeline as plain text.
const attributed = (name: string) => readFileSync(join(import.meta.dirname, "fixtures", `${name}.ansi`), "utf8");
const timeline = (name: string) => readFileSync(join(import.meta.dirname, "../detection/fixtures/rig-timeline", `${name}.txt`), "utf8");
const running = (screen: string, currentCommand: string): AgentScreen => ({ alive: true, currentCommand, screen });

describe("may an agent be sent a prompt now", () => {
  test.each<[string, string, AgentScreen, SkipReason | "send"]>([
    ["Claude Code at its empty prompt", "claude-code-cli", running(attributed("claude-empty"), "claude"), "send"],
    ["Codex at its prompt, showing its faint placeholder", "codex-cli", running(attributed("codex-empty"), "node"), "send"],
    // A paste would merge with what is typed.
    ["Claude Code with a draft", "claude-code-cli", running(attributed("claude-draft"), "claude"), "has a draft"],
    ["Codex with a draft", "codex-cli", running(attributed("codex-draft"), "node"), "has a draft"],
    ["Codex with a draft in plain text, drawn like its placeholder", "codex-cli", running(timeline("codex-idle-draft"), "node"), "has a draft"],
    ["Claude Code with a slash command typed", "claude-code-cli", running(timeline("claude-idle-slash-list"), "claude"), "has a draft"],
    // An Enter under an approval answers it: Codex ran the command.
    ["Codex showing a tool approval", "codex-cli", running(timeline("codex-waiting-tool-approval"), "node"), "asks a question"],
    ["Claude Code showing a tool approval", "claude-code-cli", running(timeline("claude-waiting-tool-approval"), "claude"), "asks a question"],
    ["Claude Code asking a question", "claude-code-cli", running(timeline("claude-waiting-question"), "claude"), "asks a question"],
    ["Claude Code streaming a reply", "claude-code-cli", running(timeline("claude-busy-streaming"), "claude"), "busy"],
    ["Codex running a command", "codex-cli", running(timeline("codex-busy-command-running"), "node"), "busy"],
    ["Codex with a message queued", "codex-cli", running(timeline("codex-busy-message-queued"), "node"), "busy"],
    // The program's first moments: an Enter then is swallowed and the text stays behind as a draft.
    ["a program that has drawn nothing yet", "claude-code-cli", running("\n\n\n", "claude"), "starting"],
    ["the login shell still in front", "codex-cli", running("$ codex\n", "bash"), "starting"],
    ["a session that has ended", "claude-code-cli", { alive: false, currentCommand: "", screen: "" }, "gone"],
    ["a plain shell", "terminal", running("$ \n", "bash"), "not an agent program"],
  ])("%s", (_name, agentType, screen, expected) => {
    const verdict = mayReceivePrompt(agentType, screen);
    expect(verdict.send ? "send" : verdict.reason).toBe(expected);
  });
});

test("attributes: faint text is blanked out of what counts as typed, colours and links are no text", () => {
  const { lines, solid } = attributedLines("\x1b[1m›\x1b[0m \x1b[2mAsk\x1b[22m typed \x1b[38;5;2mgreen\x1b[39m \x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\\n");
  expect(lines).toEqual(["› Ask typed green link"]);
  expect(solid).toEqual(["›     typed green link"]);
});

/** A session whose screen is fixed, and the pastes it was sent. */
function session(screen: AgentScreen): SessionInput & { pasted: [string, string, string][]; reads: number } {
  const input = {
    pasted: [] as [string, string, string][],
    reads: 0,
    read: async () => {
      input.reads++;
      return screen;
    },
    paste: async (name: string, text: string, key: string) => void input.pasted.push([name, text, key]),
  };
  return input;
}

describe("sending", () => {
  test("an agent at its prompt is sent the text, trailing blanks cut, with its submit key", async () => {
    const input = session(running(attributed("codex-empty"), "node"));
    const outcome = await sendPrompt({ agentId: "co_zA", agentType: "codex-cli" }, "first line\nsecond line\n\n", input);
    expect(outcome).toEqual({ sent: true });
    expect(input.pasted).toEqual([["co_zA", "first line\nsecond line", "Enter"]]);
  });

  test.each<[string, AgentScreen, SkipReason]>([
    ["a draft", running(attributed("claude-draft"), "claude"), "has a draft"],
    ["an approval", running(timeline("claude-waiting-tool-approval"), "claude"), "asks a question"],
    ["a blank screen", running("", "claude"), "starting"],
  ])("an agent showing %s is sent nothing", async (_name, screen, reason) => {
    const input = session(screen);
    expect(await sendPrompt({ agentId: "co_zB", agentType: "claude-code-cli" }, "hello", input)).toEqual({ sent: false, reason });
    expect(input.pasted).toEqual([]);
  });

  test("an agent on an ssh host is left alone without a look", async () => {
    const input = session(running(attributed("claude-empty"), "claude"));
    const outcome = await sendPrompt({ agentId: "co_zC", agentType: "claude-code-cli", host: "build-box" }, "hello", input);
    expect(outcome).toEqual({ sent: false, reason: "on another machine" });
    expect(input.reads).toBe(0);
  });
});
