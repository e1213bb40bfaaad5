import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { agentTypeRegistry } from "../agents/agentTypeRegistry";
import { classifyPaneSnapshot } from "./paneSnapshot";

const NOW = 1_700_000_000_000;
const PROMPT = "Apply the patch? (y/n)";
const NO_PROMPT = "building…";

describe("classifyPaneSnapshot", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(NOW);
  });
  afterEach(() => vi.useRealTimers());

  test.each([
    { text: PROMPT, command: "claude", status: "waiting_input", confidence: 0.75 },
    { text: PROMPT, command: "zsh", status: "waiting_input", confidence: 0.75 },
    { text: NO_PROMPT, command: "claude", status: "busy", confidence: 0.6 },
    { text: NO_PROMPT, command: "zsh", status: "idle", confidence: 0.6 },
    { text: NO_PROMPT, command: " Bash ", status: "idle", confidence: 0.6 },
    { text: NO_PROMPT, command: "", status: "idle", confidence: 0.6 },
    { text: NO_PROMPT, command: undefined, status: "idle", confidence: 0.6 },
    { text: NO_PROMPT, command: "-zsh", status: "busy", confidence: 0.6 },
    { text: undefined, command: "node", status: "busy", confidence: 0.6 },
  ])("$command with $text → $status", ({ text, command, status, confidence }) => {
    expect(classifyPaneSnapshot(text, command)).toMatchObject({ status, confidence, source: "tmux-snapshot", timestamp: NOW });
  });

  test("keeps the prompt's details and analyses with the agent type's configuration", () => {
    const menu = "Choose?\n> 1. left\n  2. right";
    expect(classifyPaneSnapshot(menu, "codex")).toMatchObject({
      status: "waiting_input",
      promptInfo: { type: "choice", choices: ["left", "right"], selectedIndex: 0 },
    });
    const result = classifyPaneSnapshot(menu, "codex", agentTypeRegistry["codex-cli"].detection.config);
    expect(result.status).toBe("busy");
    expect(result).not.toHaveProperty("promptInfo");
  });
});

test("the classify command prints the record for a screen file as one line of JSON", () => {
  const screen = join(import.meta.dirname, "fixtures", "claude-permission.txt");
  const output = execFileSync("npm", ["run", "--silent", "classify", "--", screen, "claude-code-cli", ""], { encoding: "utf8" });
  expect(output.trim().split("\n")).toHaveLength(1);
  expect(JSON.parse(output)).toMatchObject({
    status: "waiting_input",
    confidence: 0.75,
    source: "tmux-snapshot",
    promptInfo: { type: "choice", question: "Do you want to proceed?", selectedIndex: 0 },
  });
});
