import { expect, test } from "vitest";
import {
  AGENT_TYPES,
  DEFAULT_AGENT_TYPE,
  getAgentLaunchCommand,
  getAgentTypeDisplayName,
  getCheckableAgentTypes,
  getDetectionDescriptor,
} from "./agentTypeRegistry";

test("three types in picker order, terminal preselected, only agent programs to look for", () => {
  expect(AGENT_TYPES).toEqual(["terminal", "claude-code-cli", "codex-cli"]);
  expect(DEFAULT_AGENT_TYPE).toBe("terminal");
  expect(getCheckableAgentTypes()).toEqual(["claude-code-cli", "codex-cli"]);
});

test.each([
  { type: "terminal", command: undefined, name: "Terminal" },
  { type: "claude-code-cli", command: "claude", name: "Claude Code CLI" },
  { type: "codex-cli", command: "codex", name: "OpenAI Codex CLI" },
  { type: "vim", command: undefined, name: "vim" },
  { type: "constructor", command: undefined, name: "constructor" },
])("$type launches $command and reads $name", ({ type, command, name }) => {
  expect(getAgentLaunchCommand(type)).toBe(command);
  expect(getAgentTypeDisplayName(type)).toBe(name);
});

test.each([
  { type: "claude-code-cli", recognizer: "claude-code" },
  { type: "codex-cli", recognizer: "codex" },
])("$type replaces the default menu indicators with its own two and reads screens with its recogniser", ({ type, recognizer }) => {
  expect(getDetectionDescriptor(type)?.config).toEqual({ idleThresholdMs: 500, choiceIndicators: ["❯", "›"], screenRecognizer: recognizer });
});

test("a plain terminal has no screen recogniser; an unknown type has no descriptor", () => {
  expect(getDetectionDescriptor("terminal")?.config).not.toHaveProperty("screenRecognizer");
  expect(getDetectionDescriptor("constructor")).toBeUndefined();
});
