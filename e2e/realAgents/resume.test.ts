// The real Claude Code and Codex in the real app, two of each in one folder:
// each gets a first message, then tmux stops as a restart would stop it.
// Resumed through the app, each program sends its next message with its own
// earlier one in the conversation's history, and none with another agent's.
// Runs only inside a network namespace with nothing but loopback
// (scripts/private-network).
import assert from "node:assert/strict";
import { mkdirSync, symlinkSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { after, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { programVariables, writeClaudeSettings, writeCodexSettings } from "../../rig/agentHome";
import { assertLoopbackOnly } from "../../rig/privateNetwork";
import { startStandInApi, type StandInApi } from "../../rig/standInApi";
import { TmuxServer } from "../../rig/tmuxServer";
import type { App } from "../harness";
import { appSuite } from "../suite";
import { UI_LIMIT_MS, addAgent, addWorkspace, button, click, createTask, selectWorkspace, terminalRuns, waitForText } from "../ui";

const TEST_LIMIT = { timeout: 600_000 };
const bin = resolve(import.meta.dirname, "../../node_modules/.bin");
const KEY_EFFECT_MS = 3000;
const KEY_ATTEMPTS = 5;

const suite = appSuite();
let api: StandInApi | undefined;
after(async () => {
  await api?.close();
});

// The login shell finds both real programs, talking to the stand-in, in a folder they trust.
function withRealPrograms(apiUrl: string) {
  return (env: NodeJS.ProcessEnv) => {
    const home = env.HOME!;
    mkdirSync(join(home, "bin"), { recursive: true });
    for (const program of ["claude", "codex"]) symlinkSync(join(bin, program), join(home, "bin", program));
    writeFileSync(join(home, ".bash_profile"), `PATH="$HOME/bin:$PATH"\nPS1='$ '\n`);
    const settings = { home, project: join(home, "projects", "api"), apiUrl, trusted: true };
    writeClaudeSettings(settings);
    writeCodexSettings(settings);
    Object.assign(env, programVariables(apiUrl));
  };
}

// The program's input line is up: past Claude Code's first-start question, if it asks it.
async function atInput(tmux: TmuxServer, agentId: string): Promise<void> {
  const screen = await tmux.waitFor(agentId, "the input line or a question", (text) => text.includes("? for shortcuts") || text.includes("enter to confirm"));
  if (screen.includes("enter to confirm"))
    await tmux.choose(agentId, "No, keep manual mode", (text) => !text.includes("enter to confirm"));
  await tmux.waitFor(agentId, "the input line", (text) => text.includes("? for shortcuts"));
}

// Types a message and sends Enter until the stand-in has it: a program that
// has just started may take an Enter that closely follows typed text as part of a paste.
async function submit(tmux: TmuxServer, agentId: string, text: string): Promise<{ userTexts: string[] }> {
  await atInput(tmux, agentId);
  await tmux.waitForRawInput(agentId);
  tmux.sendKeys(agentId, [text], { literal: true });
  await tmux.waitFor(agentId, `"${text}" typed`, (screen) => screen.includes(text));
  const arrived = api!.receivedText(text);
  for (let attempt = 1; ; attempt++) {
    tmux.sendKeys(agentId, ["Enter"]);
    const request = await Promise.race([arrived, new Promise<null>((done) => setTimeout(() => done(null), KEY_EFFECT_MS))]);
    if (request) return request;
    if (attempt === KEY_ATTEMPTS) throw new Error(`"${text}" never reached the stand-in; last screen:\n${tmux.capture(agentId)}`);
  }
}

async function conversationKept(app: App, agentId: string): Promise<void> {
  const row = By.css(`[data-agent-id="${agentId}"]`);
  await app.driver.wait(async () => ((await app.driver.findElement(row).getAttribute("data-conversation")) ?? "") !== "", UI_LIMIT_MS * 2, `no conversation kept for ${agentId}`);
}

describe("real agent programs", () => {
  it("resume their own conversations after tmux stops, two of each program in one folder", TEST_LIMIT, async () => {
    assertLoopbackOnly();
    api = await startStandInApi();
    const app = await suite.start({ prepare: withRealPrograms(api.url) });
    await addWorkspace(app, join(app.env.HOME!, "projects", "api"));
    await selectWorkspace(app, "api");
    const tmux = new TmuxServer(app.env);

    const agents = [await createTask(app, "Work", "Claude Code CLI")];
    agents.push(await addAgent(app, "Work", "Claude two", "Claude Code CLI"));
    agents.push(await addAgent(app, "Work", "Codex one", "OpenAI Codex CLI"));
    agents.push(await addAgent(app, "Work", "Codex two", "OpenAI Codex CLI"));
    const first = (index: number) => `rig:done first message of agent ${index}`;
    for (const [index, agent] of agents.entries()) await submit(tmux, agent, first(index));
    for (const agent of agents) await conversationKept(app, agent);

    // tmux stops as a restart would stop it; every program goes with it.
    await tmux.kill();
    await click(app, By.css(`[data-agent-id="${agents[0]}"]`));
    await waitForText(app, "This agent's session ended when tmux stopped. Its conversation can be resumed.");
    await click(app, button(`Resume All (${agents.length})`));
    await terminalRuns(app, agents[0]);

    for (const [index, agent] of agents.entries()) {
      const request = await submit(tmux, agent, `rig:done second message of agent ${index}`);
      const earlier = agents.map((_, other) => first(other)).filter((text) => request.userTexts.some((typed) => typed.includes(text)));
      assert.deepEqual(earlier, [first(index)], `agent ${index} resumed into the wrong conversation: ${JSON.stringify(request.userTexts)}`);
    }
  });
});
