// What the real agent programs write of their usage, read as the app reads
// it: each program is driven through turns of one and two requests (a tool
// call approved) against the stand-in, whose every reply reports usage of
// its own with cache reads and writes, and the host's figures for the agent
// must equal what the stand-in sent, with the last turn's context.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { describe, it } from "node:test";
import type { AgentUsage } from "../ui/usage/usage";
import { AgentRun, type Program } from "./agentRun";
import { TOOL_FILE, type SentUsage } from "./standInApi";

const TEST_LIMIT = { timeout: 300_000 };
const ipc = resolve(import.meta.dirname, "../build/kestrum-ipc");
const AGENT = "co_zRigUsage1111111111111111";
const READ_LIMIT_MS = 30_000;

const has = (...texts: string[]) => (screen: string) => texts.every((text) => screen.includes(text));
const lacks = (...texts: string[]) => (screen: string) => texts.every((text) => !screen.includes(text));
const atRest = (screen: string) => lacks("esc to interrupt", "esc to cancel")(screen) && has("? for shortcuts")(screen);

// Every file below `dir`, depth first.
function filesUnder(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? filesUnder(join(dir, entry.name)) : [join(dir, entry.name)],
  );
}

// The conversation the program began: its only file, named by its id.
function conversationOf(program: Program, home: string): string {
  const files = program === "claude" ? filesUnder(join(home, ".claude/projects")) : filesUnder(join(home, ".codex/sessions"));
  const conversations = files.filter((file) => file.endsWith(".jsonl") && !file.includes("/subagents/"));
  assert.equal(conversations.length, 1, `one conversation file: ${conversations}`);
  return conversations[0]!.match(/([0-9a-f-]{36})\.jsonl$/)![1]!;
}

function readUsage(run: AgentRun, program: Program, known: string): AgentUsage {
  const agentType = program === "claude" ? "claude-code-cli" : "codex-cli";
  const call = JSON.stringify({ id: 1, cmd: "agent_usage", args: { agents: [{ agentId: AGENT, agentType, known }] } });
  const answer = spawnSync(ipc, [], { input: `${call}\n`, env: run.tmuxEnv, encoding: "utf8" });
  assert.equal(answer.status, 0, answer.stderr);
  const line = JSON.parse(answer.stdout.trim());
  assert.ok("ok" in line, answer.stdout);
  return line.ok[AGENT];
}

// The tokens as the app prices them: Claude Code's input excludes the cache, OpenAI's holds the cached part.
function priced(program: Program, sent: SentUsage[]) {
  const sum = (pick: (usage: SentUsage) => number) => sent.reduce((total, usage) => total + pick(usage), 0);
  return program === "claude"
    ? { input: sum((u) => u.input), output: sum((u) => u.output), cacheWrite: sum((u) => u.cacheWrite), cacheRead: sum((u) => u.cacheRead) }
    : { input: sum((u) => u.input - u.cacheRead), output: sum((u) => u.output), cacheWrite: 0, cacheRead: sum((u) => u.cacheRead) };
}

const contextOf = (program: Program, last: SentUsage) =>
  program === "claude" ? last.input + last.cacheWrite + last.cacheRead + last.output : last.input + last.output;

async function turn(run: AgentRun, text: string, approve?: { asks: (screen: string) => boolean; option: string }) {
  const before = run.api.requests.length;
  await run.keys("C-u");
  await run.submit(text);
  if (approve) {
    await run.waitFor("the approval", approve.asks);
    await run.choose(approve.option, lacks("1. Yes"));
  }
  // Over once every request of the turn has been answered and the screen rests.
  await run.waitFor(`"${text}" answered`, (screen) => atRest(screen) && run.api.requests.slice(before).every((request) => request.script === "aside" || request.usage));
}

const FLOWS: { program: Program; trusted: boolean; start: (run: AgentRun) => Promise<void>; approval: { asks: (screen: string) => boolean; option: string } }[] = [
  {
    program: "claude",
    trusted: true,
    start: async (run) => {
      await run.waitFor("the mode dialog", has("enter to confirm"));
      await run.choose("No, keep manual mode", lacks("enter to confirm"));
    },
    approval: { asks: has(`touch ${TOOL_FILE}`, "Do you want to proceed?"), option: "Yes" },
  },
  {
    program: "codex",
    trusted: false,
    start: async (run) => {
      await run.waitFor("the trust dialog", has("1. ", "trust"));
      await run.choose("Trust and continue", lacks("Trust and continue"));
    },
    approval: { asks: (screen) => has(`touch ${TOOL_FILE}`, "1. ")(screen) && lacks("esc to interrupt")(screen), option: "Yes, proceed" },
  },
];

for (const flow of FLOWS) {
  describe(`${flow.program}'s usage`, () => {
    it("equals what the stand-in sent, each response once, with the last turn's context", TEST_LIMIT, async () => {
      const run = await AgentRun.start(flow.program, flow.trusted);
      try {
        await flow.start(run);
        await run.waitFor("the input line", has("? for shortcuts"));
        await turn(run, "rig:done the first turn");
        await turn(run, "rig:tool please create the file", flow.approval);
        await turn(run, "rig:done the last turn");

        const sent = run.api.requests.filter((request) => request.script !== "aside" && request.usage).map((request) => request.usage!);
        assert.ok(sent.length >= 4, `a tool turn makes two requests: ${JSON.stringify(run.api.requests)}`);
        const known = conversationOf(flow.program, run.tmuxEnv.HOME!);
        const expected = priced(flow.program, sent);
        // The program writes its file as the reply ends; the read follows it.
        let usage = readUsage(run, flow.program, known);
        for (const deadline = Date.now() + READ_LIMIT_MS; JSON.stringify(usage.total) !== JSON.stringify(expected) && Date.now() < deadline; ) {
          await new Promise((next) => setTimeout(next, 200));
          usage = readUsage(run, flow.program, known);
        }
        assert.deepEqual(usage.total, expected);
        assert.equal(usage.responses, sent.length);
        assert.equal(usage.turns, 3);
        assert.equal(usage.contextTokens, contextOf(flow.program, sent.at(-1)!));
        assert.equal(usage.skippedLines, 0);
        assert.equal(usage.unreadableFiles, 0);
        assert.ok(usage.model, "a model is named");
        if (flow.program === "codex") {
          // The window the program wrote last, as it wrote it.
          const rollout = filesUnder(join(run.tmuxEnv.HOME!, ".codex/sessions")).find((file) => file.endsWith(".jsonl"))!;
          const windows = [...readFileSync(rollout, "utf8").matchAll(/"model_context_window":(\d+)/g)].map((match) => Number(match[1]));
          assert.equal(usage.contextWindow, windows.at(-1));
        }
      } finally {
        await run.end();
      }
    });
  });
}
