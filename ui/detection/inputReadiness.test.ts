// Whether text from outside may be typed into an agent, read from the real
// programs' screens as the rig captured them and from small shell screens.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { expect, test } from "vitest";
import { agentTypeRegistry, type AgentType } from "../agents/agentTypeRegistry";
import { inputReadiness } from "./inputReadiness";
import type { AgentStatus } from "./types";

const rig = (file: string) => readFileSync(join(import.meta.dirname, "fixtures/rig-timeline", file), "utf8");

interface Case {
  name: string;
  type: AgentType;
  screen: string;
  command: string;
  status: AgentStatus;
  force?: boolean;
  refused: string | null;
}

const cases: Case[] = [
  { name: "Claude at rest", type: "claude-code-cli", screen: rig("claude-idle-start.txt"), command: "claude", status: "idle", refused: null },
  { name: "Claude after a turn", type: "claude-code-cli", screen: rig("claude-idle-markdown-question.txt"), command: "claude", status: "idle", refused: null },
  { name: "Claude with a draft", type: "claude-code-cli", screen: rig("claude-idle-draft.txt"), command: "claude", status: "idle", refused: "draft" },
  { name: "Claude with an interrupted message put back", type: "claude-code-cli", screen: rig("claude-idle-turn-interrupted.txt"), command: "claude", status: "idle", refused: "draft" },
  { name: "Claude asking for approval", type: "claude-code-cli", screen: rig("claude-waiting-tool-approval.txt"), command: "claude", status: "waiting_input", force: true, refused: "waiting" },
  { name: "Claude asking a question", type: "claude-code-cli", screen: rig("claude-waiting-question.txt"), command: "claude", status: "idle", force: true, refused: "waiting" },
  { name: "Claude busy", type: "claude-code-cli", screen: rig("claude-busy-streaming.txt"), command: "claude", status: "busy", refused: "busy" },
  { name: "Claude busy, forced", type: "claude-code-cli", screen: rig("claude-busy-streaming.txt"), command: "claude", status: "busy", force: true, refused: null },
  // The program's event says it asks before the screen shows it.
  { name: "Claude at rest on screen, waiting by its event", type: "claude-code-cli", screen: rig("claude-idle-start.txt"), command: "claude", status: "waiting_input", force: true, refused: "waiting" },
  { name: "Claude gone, its shell in front", type: "claude-code-cli", screen: rig("claude-idle-start.txt"), command: "bash", status: "idle", refused: "not_ready" },
  { name: "Codex at rest, its placeholder showing", type: "codex-cli", screen: rig("codex-idle-start.txt"), command: "node", status: "idle", refused: null },
  { name: "Codex with a draft", type: "codex-cli", screen: rig("codex-idle-draft.txt"), command: "node", status: "idle", refused: "draft" },
  { name: "Codex asking for approval", type: "codex-cli", screen: rig("codex-waiting-tool-approval.txt"), command: "node", status: "idle", force: true, refused: "waiting" },
  { name: "Codex asking for trust", type: "codex-cli", screen: rig("codex-waiting-trust-dialog.txt"), command: "node", status: "idle", force: true, refused: "waiting" },
  { name: "Codex busy", type: "codex-cli", screen: rig("codex-busy-streaming.txt"), command: "node", status: "busy", refused: "busy" },
  { name: "a blank screen of a program starting", type: "codex-cli", screen: "\n\n", command: "node", status: "idle", force: true, refused: "not_ready" },
  { name: "a shell at its prompt", type: "terminal", screen: "me@box:~/shop$ ls\nREADME\nme@box:~/shop$ ", command: "bash", status: "idle", refused: null },
  { name: "a shell with a command typed", type: "terminal", screen: "me@box:~/shop$ rm -rf bui", command: "bash", status: "idle", refused: "draft" },
  { name: "a program in the terminal", type: "terminal", screen: "~\n~\n:", command: "vim", status: "busy", refused: "busy" },
];

test.each(cases)("$name", ({ type, screen, command, status, force = false, refused }) => {
  const verdict = inputReadiness(screen, command, status, agentTypeRegistry[type].detection.config, force);
  expect(verdict?.code ?? null).toBe(refused);
  if (verdict) expect(verdict.message).toMatch(/nothing was sent/);
});
