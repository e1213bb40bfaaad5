// A prompt sent from outside to the real agent programs, through the app's
// own decision and the host's own commands (kestrum-ipc): refused in the
// program's first moments (an Enter then is swallowed), over a draft (the
// paste would join it) and under a tool approval (Codex takes the Enter as
// "yes"); sent whole, as one message, once the program waits with nothing
// typed. Forced (kestrum-ctl send --force) into a busy program, it goes in
// and reaches the model once the turn ends, but never over a draft.
import assert from "node:assert/strict";
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { describe, it } from "node:test";
import { sendPrompt, type AgentScreen, type PromptTarget, type SessionInput } from "../ui/agents/sendPrompt";
import { recognizeAgentScreen } from "../ui/detection/agentScreen";
import type { ScreenRecognizerKind } from "../ui/detection/types";
import { AgentRun, SESSION, type Program } from "./agentRun";
import { TOOL_FILE } from "./standInApi";

const TEST_LIMIT = { timeout: 300_000 };
const ipcProgram = resolve(import.meta.dirname, "../build/kestrum-ipc");

// The host's command table over standard input and output, on the rig's tmux server.
class HostCommands implements SessionInput {
  private readonly child: ChildProcess;
  private readonly waiting = new Map<number, { done: (value: unknown) => void; fail: (error: unknown) => void }>();
  private next = 0;

  constructor(env: NodeJS.ProcessEnv) {
    this.child = spawn(ipcProgram, [], { env, stdio: ["pipe", "pipe", "inherit"] });
    createInterface({ input: this.child.stdout! }).on("line", (line) => {
      const answer = JSON.parse(line) as { id: number; ok?: unknown; err?: unknown };
      const call = this.waiting.get(answer.id);
      this.waiting.delete(answer.id);
      if ("err" in answer) call?.fail(answer.err);
      else call?.done(answer.ok);
    });
  }

  call<T>(cmd: string, args: object): Promise<T> {
    const id = this.next++;
    return new Promise<T>((done, fail) => {
      this.waiting.set(id, { done: done as (value: unknown) => void, fail });
      this.child.stdin!.write(`${JSON.stringify({ id, cmd, args })}\n`);
    });
  }

  read = ({ agentId }: PromptTarget) => this.call<AgentScreen>("read_agent_screen", { sessionName: agentId });
  paste = ({ agentId }: PromptTarget, text: string, submitKey: string) =>
    this.call<void>("paste_to_agent", { sessionName: agentId, text, submitKey }).then(() => {});

  async end(): Promise<void> {
    const ended = new Promise((done) => this.child.once("exit", done));
    this.child.stdin!.end();
    await ended;
  }
}

const PROGRAMS: {
  program: Program;
  agentType: string;
  kind: ScreenRecognizerKind;
  ready: (screen: string) => boolean;
  asking: (screen: string) => boolean;
}[] = [
  {
    program: "claude",
    agentType: "claude-code-cli",
    kind: "claude-code",
    ready: (screen) => screen.includes("? for shortcuts"),
    asking: (screen) => screen.includes(`touch ${TOOL_FILE}`) && screen.includes("esc to cancel"),
  },
  {
    program: "codex",
    agentType: "codex-cli",
    kind: "codex",
    ready: (screen) => screen.includes("? for shortcuts") && !screen.includes("esc to interrupt"),
    asking: (screen) => screen.includes(`touch ${TOOL_FILE}`) && screen.includes("1. "),
  },
];

for (const { program, agentType, kind, ready, asking } of PROGRAMS) {
  describe(`a prompt sent to ${program}`, () => {
    it("is refused at start, over a draft and under an approval, arrives whole at the empty prompt, and forced goes into a busy turn but not over a draft", TEST_LIMIT, async () => {
      const run = await AgentRun.start(program, true);
      const host = new HostCommands(run.tmuxEnv);
      const target = { agentId: SESSION, agentType };
      const send = (text: string, force = false) => sendPrompt(target, text, { input: host, force });
      try {
        // Its first moments: nothing of the program is drawn yet.
        const early = await send("rig:prose sent too early");
        assert.deepEqual(early, { sent: false, reason: "starting" }, run.screen());

        if (program === "claude") {
          await run.waitFor("the mode question", (screen) => screen.includes("enter to confirm"));
          assert.deepEqual(await send("rig:prose over a question"), { sent: false, reason: "asks a question" });
          await run.choose("No, keep manual mode", (screen) => !screen.includes("enter to confirm"));
        }
        await run.waitFor("the empty prompt", ready);

        // A draft stays as the user left it.
        await run.tmux.waitForRawInput(SESSION);
        run.tmux.sendKeys(SESSION, ["half a draft"], { literal: true });
        await run.waitFor("the draft", (screen) => screen.includes("half a draft"));
        assert.deepEqual(await send("rig:prose over a draft"), { sent: false, reason: "has a draft" });
        assert.ok(run.screen().includes("half a draft"));
        run.tmux.sendKeys(SESSION, Array<string>("half a draft".length).fill("BSpace"));
        await run.waitFor("the draft gone", (screen) => !screen.includes("half a draft") && ready(screen));

        // An approval stays unanswered.
        await run.submit("rig:tool please create the file");
        await run.waitFor("the approval", asking);
        assert.deepEqual(await send("rig:prose under an approval", true), { sent: false, reason: "asks a question" });
        assert.ok(asking(run.screen()), run.screen());
        assert.equal(existsSync(join(run.project, TOOL_FILE)), false, "the command ran");
        run.tmux.sendKeys(SESSION, ["Escape"]);
        await run.waitFor("the approval refused", (screen) => !asking(screen) && ready(screen));

        const prompt = "rig:prose first line of the prompt\nsecond line of the prompt";
        assert.deepEqual(await send(prompt), { sent: true });
        const request = await run.api.receivedText("second line of the prompt");
        assert.ok(request.userTexts.some((text) => text.includes("first line of the prompt") && text.includes("second line")), request.userTexts.join(" | "));

        // A busy program takes forced text only: it waits in the composer until the turn ends, then goes as a message.
        await run.submit("rig:hold a turn that waits");
        await run.waitFor("the turn under way", (screen) => recognizeAgentScreen(screen.split("\n"), kind)?.status === "busy");
        assert.deepEqual(await send("rig:prose not forced"), { sent: false, reason: "busy" });
        run.tmux.sendKeys(SESSION, ["a busy draft"], { literal: true });
        await run.waitFor("the draft under the turn", (screen) => screen.includes("a busy draft"));
        assert.deepEqual(await send("rig:prose forced over a draft", true), { sent: false, reason: "has a draft" });
        run.tmux.sendKeys(SESSION, Array<string>("a busy draft".length).fill("BSpace"));
        await run.waitFor("the busy draft gone", (screen) => !screen.includes("a busy draft"));
        assert.deepEqual(await send("rig:prose forced into the turn", true), { sent: true });
        run.api.releaseHeld();
        await run.api.receivedText("forced into the turn");

        const texts = run.api.requests.flatMap((each) => each.userTexts);
        for (const refused of ["too early", "over a question", "over a draft", "under an approval", "not forced", "forced over a draft"])
          assert.ok(!texts.some((text) => text.includes(refused)), `"${refused}" reached the model`);
      } finally {
        await host.end();
        await run.end();
      }
    });
  });
}
