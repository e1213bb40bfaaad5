// The status the app gives the real agent programs' screens, state by state:
// each program is driven with keys to a dialog, its idle input, a streaming
// reply, a tool approval and a reply whose prose quotes a prompt, and each
// screen is classified as the background monitor classifies it. The screens
// of the run are written to build/rig-screens/ with their labels.
import assert from "node:assert/strict";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { after, describe, it } from "node:test";
import { agentTypeRegistry, type AgentType } from "../ui/agents/agentTypeRegistry";
import { classifyPaneSnapshot } from "../ui/detection/paneSnapshot";
import type { AgentStatus } from "../ui/detection/types";
import { AgentRun, type Program } from "./agentRun";
import { PROSE_REPLY, TOOL_FILE } from "./standInApi";

const TEST_LIMIT = { timeout: 300_000 };
const screensDir = resolve(import.meta.dirname, "../build/rig-screens");
const index: string[] = [];

interface Step {
  state: string;
  expected: AgentStatus;
  act?: (run: AgentRun) => Promise<void> | void;
  /** The screen to classify: waited for, never slept for. */
  shows: (screen: string) => boolean;
}

const has = (...texts: string[]) => (screen: string) => texts.every((text) => screen.includes(text));
const lacks = (text: string) => (screen: string) => !screen.includes(text);
const both = (...checks: ((screen: string) => boolean)[]) => (screen: string) => checks.every((check) => check(screen));
// The turn has wound down: the dialog gone, no working status left, the footer's usual hint back.
const atRest = (dialogText: string) => both(lacks(dialogText), lacks("esc to interrupt"), has("? for shortcuts"));
const proseShown = has(...PROSE_REPLY.split("\n").filter(Boolean));

const slowReply: Step[] = [
  {
    state: "busy-streaming",
    expected: "busy",
    act: async (run) => {
      await run.submit("rig:slow please look through the files");
    },
    // Claude Code draws a text block once it is complete; the held reply shows only the working status.
    shows: has("esc to interrupt"),
  },
  {
    state: "idle-finished",
    expected: "idle",
    act: (run) => run.api.finishSlowReply(),
    shows: both(has("every one of them is fine."), lacks("esc to interrupt")),
  },
];

// A tool call the program asks about, then refused with Escape; `asking` tells its question on screen.
const refusedApproval = (asking: (screen: string) => boolean): Step[] => [
  {
    state: "waiting-tool-approval",
    expected: "waiting_input",
    act: async (run) => {
      await run.submit("rig:tool please create the file");
    },
    shows: asking,
  },
  { state: "idle-approval-refused", expected: "idle", act: (run) => run.keys("Escape"), shows: atRest("esc to cancel") },
];

const proseReply: Step = {
  state: "idle-prose-reply",
  expected: "idle",
  act: async (run) => {
    await run.submit("rig:prose what does a dialog look like?");
  },
  // The turn is over once the prose's own mention is the only interrupt hint left.
  shows: both(proseShown, has("? for shortcuts"), (screen) => screen.split("esc to interrupt").length === 2),
};

// Claude Code draws its trust dialog anew while it starts, so a key can land on
// the wrong option; that dialog is only looked at, in a run of its own.
const FLOWS: { title: string; program: Program; type: AgentType; trusted: boolean; steps: Step[] }[] = [
  {
    title: "claude, started in a folder it does not trust yet",
    program: "claude",
    type: "claude-code-cli",
    trusted: false,
    steps: [{ state: "waiting-trust-dialog", expected: "waiting_input", shows: has("Yes, I trust this folder", "enter to confirm") }],
  },
  {
    title: "claude, started in a trusted folder",
    program: "claude",
    type: "claude-code-cli",
    trusted: true,
    steps: [
      { state: "waiting-mode-dialog", expected: "waiting_input", shows: has("enter to confirm") },
      { state: "idle-start", expected: "idle", act: (run) => run.choose("No, keep manual mode", lacks("enter to confirm")), shows: has("? for shortcuts") },
      ...slowReply,
      ...refusedApproval(has(`touch ${TOOL_FILE}`, "esc to cancel")),
      proseReply,
    ],
  },
  {
    title: "codex, started in a folder it does not trust yet",
    program: "codex",
    type: "codex-cli",
    trusted: false,
    steps: [
      { state: "waiting-trust-dialog", expected: "waiting_input", shows: has("1. ", "trust") },
      {
        state: "idle-start",
        expected: "idle",
        act: (run) => run.choose("Trust and continue", lacks("Trust and continue")),
        shows: has("? for shortcuts"),
      },
      ...slowReply,
      ...refusedApproval(has(`touch ${TOOL_FILE}`, "1. ")),
      proseReply,
    ],
  },
];

rmSync(screensDir, { recursive: true, force: true });
mkdirSync(screensDir, { recursive: true });
after(() => {
  writeFileSync(
    join(screensDir, "INDEX.md"),
    ["# Screens of the real agent programs, captured by the rig", "", "| file | state |", "|---|---|", ...index, ""].join("\n"),
  );
});

for (const flow of FLOWS) {
  describe(flow.title, () => {
    it("reads as the screen shows in every state", TEST_LIMIT, async () => {
      const run = await AgentRun.start(flow.program, flow.trusted);
      const read: { state: string; status: AgentStatus }[] = [];
      try {
        for (const step of flow.steps) {
          await step.act?.(run);
          const screen = await run.waitFor(step.state, step.shows);
          const file = `${flow.program}-${step.state}.txt`;
          writeFileSync(join(screensDir, file), screen);
          index.push(`| ${file} | ${step.expected} |`);
          const record = classifyPaneSnapshot(screen, run.foregroundCommand(), agentTypeRegistry[flow.type].detection.config);
          read.push({ state: step.state, status: record.status });
        }
      } finally {
        await run.end();
      }
      // Every state is driven to before any is judged, so one run shows every disagreement.
      assert.deepEqual(read, flow.steps.map(({ state, expected }) => ({ state, status: expected })));
    });
  });
}
