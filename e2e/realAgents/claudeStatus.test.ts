// The real Claude Code in the real app: its row's dot is idle at rest, busy
// while the stand-in API streams, waiting at a tool approval. Runs only inside
// a network namespace with nothing but loopback (scripts/private-network).
import { mkdirSync, symlinkSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { after, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { programVariables, writeClaudeSettings } from "../../rig/agentHome";
import { assertLoopbackOnly } from "../../rig/privateNetwork";
import { startStandInApi, type StandInApi } from "../../rig/standInApi";
import { TmuxServer } from "../../rig/tmuxServer";
import type { App } from "../harness";
import { appSuite } from "../suite";
import { UI_LIMIT_MS, addWorkspace, createTask, selectWorkspace } from "../ui";

const TEST_LIMIT = { timeout: 300_000 };
const claude = resolve(import.meta.dirname, "../../node_modules/.bin/claude");

const suite = appSuite();
let api: StandInApi | undefined;
// The app, its tmux server and the program go with the suite's apps;
// scripts/private-network ends whatever else the namespace still holds.
after(async () => {
  await api?.close();
});

// The login shell finds the real program, talking to the stand-in, in a folder it trusts.
function withRealClaude(apiUrl: string, project: string) {
  return (env: NodeJS.ProcessEnv) => {
    const bin = join(env.HOME!, "bin");
    mkdirSync(bin, { recursive: true });
    symlinkSync(claude, join(bin, "claude"));
    writeFileSync(join(env.HOME!, ".bash_profile"), `PATH="$HOME/bin:$PATH"\nPS1='$ '\n`);
    writeClaudeSettings({ home: env.HOME!, project: project.replace("$HOME", env.HOME!), apiUrl, trusted: true });
    Object.assign(env, programVariables(apiUrl));
  };
}

async function waitForDot(app: App, agentId: string, label: string): Promise<void> {
  const dot = By.css(`[data-agent-id="${agentId}"] [role="img"]`);
  await app.driver.wait(async () => (await app.driver.findElement(dot).getAttribute("aria-label")) === label, UI_LIMIT_MS, `the dot never read "${label}"`);
}

// Keys go to the program through its tmux session once it reads them; a message is sent once the input line shows it.
async function submit(tmux: TmuxServer, agentId: string, text: string): Promise<void> {
  await tmux.waitForRawInput(agentId);
  tmux.sendKeys(agentId, [text], { literal: true });
  await tmux.waitFor(agentId, text, (screen) => screen.includes(text));
  tmux.sendKeys(agentId, ["Enter"]);
}

describe("a real Claude Code agent", () => {
  it("shows idle at rest, busy while the reply streams and waiting at an approval", TEST_LIMIT, async () => {
    assertLoopbackOnly();
    api = await startStandInApi();
    const app = await suite.start({ prepare: withRealClaude(api.url, "$HOME/projects/api") });
    await addWorkspace(app, join(app.env.HOME!, "projects", "api"));
    await selectWorkspace(app, "api");
    const agent = await createTask(app, "Real Claude", "Claude Code CLI");
    const tmux = new TmuxServer(app.env);
    const shows = (text: string) => tmux.waitFor(agent, text, (screen) => screen.includes(text));

    // Its first start asks which permission mode to keep.
    await shows("enter to confirm");
    await waitForDot(app, agent, "Waiting for input");
    await tmux.choose(agent, "No, keep manual mode", (screen) => !screen.includes("enter to confirm"));
    await shows("? for shortcuts");
    await waitForDot(app, agent, "Idle");

    await submit(tmux, agent, "rig:slow please look through the files");
    await api.received("slow");
    await waitForDot(app, agent, "Busy");
    api.finishSlowReply();
    await shows("every one of them is fine.");
    await waitForDot(app, agent, "Idle");

    await submit(tmux, agent, "rig:tool please create the file");
    await api.received("tool");
    await shows("esc to cancel");
    await waitForDot(app, agent, "Waiting for input");
  });
});
