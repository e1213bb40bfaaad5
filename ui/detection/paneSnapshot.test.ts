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

describe("classifyPaneSnapshot with an agent program's recogniser", () => {
  const config = agentTypeRegistry["claude-code-cli"].detection.config;
  const RULE = "─".repeat(40);
  const AT_REST = ["✻ Worked for 2s", RULE, "> ", RULE].join("\n");

  test.each([
    { name: "the program at rest reads idle, not busy", text: AT_REST, command: "claude", status: "idle" },
    { name: "a shell in front goes by the generic rules", text: `${AT_REST}\nDelete it? (y/n)`, command: "zsh", status: "waiting_input" },
    { name: "a layout the recogniser does not know goes by the generic rules", text: "Downloading…", command: "claude", status: "busy" },
  ])("$name", ({ text, command, status }) => {
    expect(classifyPaneSnapshot(text, command, config)).toMatchObject({ status, source: "tmux-snapshot" });
  });

  test("a dialog keeps its question and options in the record", () => {
    const dialog = [RULE, " Do you want to create a.txt?", " ❯ 1. Yes", "   2. No", " Esc to cancel"].join("\n");
    expect(classifyPaneSnapshot(dialog, "claude", config)).toMatchObject({
      status: "waiting_input",
      confidence: 0.75,
      promptInfo: { type: "choice", question: "Do you want to create a.txt?", choices: ["Yes", "No"], selectedIndex: 0 },
    });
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
  // A whole npm and tsx start: seconds on a loaded two-core machine.
}, 60_000);
