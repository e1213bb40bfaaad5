// kestrum-ctl against the real app: a script makes a task whose stand-in
// Claude Code agent runs the given prompt, reads its screen, is refused over
// the user's draft, waits for the agent's question, and archives the task;
// the window shows each change. Without an app, kestrum-ctl says so.
import assert from "node:assert/strict";
import { execFile, execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { basename, dirname, join, resolve } from "node:path";
import { promisify } from "node:util";
import { describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { appBinary, freshFolders, removeFolder, type App } from "./harness";
import { appSuite } from "./suite";
import { PLAIN_PROMPT, UI_LIMIT_MS, addWorkspace, agentRow, selectWorkspace, visible, waitForStatus } from "./ui";

const TEST_LIMIT = { timeout: 240_000 };
const ctlBinary = join(dirname(appBinary), "kestrum-ctl");
const programs = resolve(import.meta.dirname, "programs/control");
const suite = appSuite();
const run = promisify(execFile);

interface Ran {
  code: number;
  out: string;
  err: string;
}

async function ctl(env: NodeJS.ProcessEnv, ...args: string[]): Promise<Ran> {
  try {
    const { stdout, stderr } = await run(ctlBinary, args, { env });
    return { code: 0, out: stdout, err: stderr };
  } catch (error) {
    const failed = error as { code: number; stdout: string; stderr: string };
    return { code: failed.code, out: failed.stdout, err: failed.stderr };
  }
}

const tmux = (app: App, ...args: string[]) => execFileSync("tmux", ["-f", "/dev/null", ...args], { env: app.env, encoding: "utf8" });
const pane = (app: App, agent: string) => tmux(app, "capture-pane", "-p", "-J", "-t", `=${agent}:`);

async function until(what: string, holds: () => Promise<boolean> | boolean): Promise<void> {
  const limit = Date.now() + UI_LIMIT_MS;
  while (!(await holds())) {
    if (Date.now() > limit) throw new Error(`${what} never happened`);
    await new Promise((next) => setTimeout(next, 100));
  }
}

describe("kestrum-ctl", () => {
  it("with no app running exits 3 and says the app is not running", async () => {
    const { dir, folders } = freshFolders("kestrum-e2e-ctl-");
    try {
      const ran = await ctl({ ...process.env, ...folders }, "list");
      assert.equal(ran.code, 3);
      assert.match(ran.err, /^kestrum-ctl: Kestrum is not running \(nothing listens on .*\/kestrum\/control\.sock\)\n$/);
      assert.equal(ran.out, "");
    } finally {
      await removeFolder(dir);
    }
  });

  it("makes a task that runs its prompt, reads its screen, keeps off a draft, waits for its question and archives it", TEST_LIMIT, async () => {
    const app = await suite.start({
      prepare: (env) => writeFileSync(join(env.HOME!, ".bash_profile"), `PATH="${programs}:$PATH"\nPS1='${PLAIN_PROMPT}'\n`),
    });
    const folder = join(app.dir, "shop");
    mkdirSync(folder);
    await addWorkspace(app, folder);
    const workspace = basename(folder);
    await selectWorkspace(app, workspace);

    const made = await ctl(app.env, "new-task", workspace, "fix login", "--agent", "claude", "--prompt", "hello from a script");
    assert.equal(made.code, 0, made.err);
    const agent = made.out.trim();
    assert.match(agent, /^a_[A-Za-z0-9]{22}$/);
    // The window lists the task as soon as it is made, and its agent's status with it.
    await visible(app, By.xpath(`//*[@data-task-id]//*[normalize-space()="fix login"]`));
    await visible(app, agentRow(agent));
    // The prompt went in once the stand-in had drawn its empty input box, and the turn ended.
    await until("the prompt answered", () => pane(app, agent).includes("You said: hello from a script"));

    const listed = await ctl(app.env, "list");
    assert.match(listed.out, new RegExp(`^${workspace}\\s+fix login\\s+Unnamed Agent\\s+${agent}\\s+claude\\s+idle$`, "m"));

    // What the terminal shows, as text.
    const screen = await ctl(app.env, "screen", agent);
    assert.equal(screen.code, 0, screen.err);
    assert.equal(screen.out.trimEnd(), pane(app, agent).trimEnd());

    // The user has begun a message: nothing is typed over it, with or without --force.
    tmux(app, "send-keys", "-t", `=${agent}:`, "-l", "half a draft");
    await until("the draft shown", () => pane(app, agent).includes("❯ half a draft"));
    for (const force of [[], ["--force"]]) {
      const refused = await ctl(app.env, "send", agent, "ask Shall I deploy?", ...force);
      assert.equal(refused.code, 1);
      assert.equal(refused.err, "kestrum-ctl: the agent's input line holds a draft; nothing was sent\n");
    }
    assert.match(pane(app, agent), /❯ half a draft\s*$/m);
    assert.doesNotMatch(pane(app, agent), /Shall I deploy/);

    // Once the box is empty again, the question the agent asks ends a wait for "waiting".
    tmux(app, "send-keys", "-t", `=${agent}:`, "C-u");
    await until("the draft gone", () => pane(app, agent).includes("? for shortcuts"));
    const waiting = ctl(app.env, "wait", agent, "--until", "waiting", "--timeout", "60");
    const sent = await ctl(app.env, "send", agent, "ask Shall I deploy?");
    assert.equal(sent.code, 0, sent.err);
    const waited = await waiting;
    assert.equal(waited.code, 0, waited.err);
    assert.equal(waited.out, "waiting\n");
    assert.match(pane(app, agent), /Shall I deploy\?/);
    await waitForStatus(app, agent, "Waiting for input");
    // An open question takes no text: its Enter would answer it.
    const intoQuestion = await ctl(app.env, "send", agent, "yes please", "--force");
    assert.equal(intoQuestion.code, 1);
    assert.match(intoQuestion.err, /waits on a question/);

    const timedOut = await ctl(app.env, "wait", agent, "--until", "busy", "--timeout", "0.5");
    assert.equal(timedOut.code, 1);
    assert.match(timedOut.err, /was not busy within 0.5 s/);

    const archived = await ctl(app.env, "archive", "fix login");
    assert.equal(archived.code, 0, archived.err);
    await app.driver.wait(async () => (await app.driver.findElements(agentRow(agent))).length === 0, UI_LIMIT_MS);
    assert.throws(() => tmux(app, "has-session", "-t", `=${agent}`));
  });
});
