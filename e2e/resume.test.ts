// Conversations that outlive tmux, in the real app: stand-ins for Claude Code
// and Codex note how they were started and keep their conversations as the
// real programs do. After a restart (app and tmux server gone) an agent that
// had begun a conversation asks to resume it; Resume All, Start New
// Conversation and a conversation deleted meanwhile each start the program
// the way they say.
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { TmuxServer } from "../rig/tmuxServer";
import type { App } from "./harness";
import { appSuite, keepStorageIn } from "./suite";
import { UI_LIMIT_MS, addAgent, addWorkspace, agentRow, button, click, createTask, selectWorkspace, terminalRuns, typeInTerminal, visible, waitForText } from "./ui";

const TEST_LIMIT = { timeout: 240_000 };
const SESSION_ENDED = "This agent's session ended when tmux stopped. Its conversation can be resumed.";
const NOT_FOUND = "The conversation could not be found; a new one was started.";

const suite = appSuite();

// Storage, HOME and workspace folder that outlive one app; the stand-ins come first on the login shell's PATH.
function keptPlace() {
  const dir = suite.keptDir();
  const home = join(dir, "home");
  const bin = join(home, "bin");
  mkdirSync(join(dir, "storage"));
  mkdirSync(bin, { recursive: true });
  for (const program of ["claude", "codex"]) copyFileSync(join(import.meta.dirname, "programs/resumable", program), join(bin, program));
  writeFileSync(join(home, ".bash_profile"), `PATH="$HOME/bin:$PATH"\nPS1='$ '\n`);
  return {
    home,
    folder: join(home, "projects", "api"),
    prepare: (env: NodeJS.ProcessEnv) => {
      keepStorageIn(join(dir, "storage"), env);
      env.HOME = home;
    },
  };
}

// How the stand-ins were started so far, one line each: the program and its arguments.
const starts = (home: string) => {
  const log = join(home, "agent-starts");
  return existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : [];
};

async function startsBecome(app: App, home: string, count: number): Promise<string[]> {
  await app.driver.wait(async () => starts(home).length >= count, UI_LIMIT_MS, `never ${count} starts: ${starts(home)}`);
  return starts(home);
}


async function conversationOf(app: App, agentId: string): Promise<string> {
  const row = await visible(app, agentRow(agentId));
  await app.driver.wait(async () => ((await row.getAttribute("data-conversation")) ?? "") !== "", UI_LIMIT_MS, "no conversation kept");
  return (await row.getAttribute("data-conversation"))!;
}

async function say(app: App, agentId: string, text: string, shown: string): Promise<void> {
  await terminalRuns(app, agentId);
  await typeInTerminal(app, `${text}\n`);
  await app.driver.wait(async () => app.tmux("capture-pane", "-p", "-t", `=${agentId}:`).stdout.includes(shown), UI_LIMIT_MS);
}

async function select(app: App, agentId: string): Promise<void> {
  await click(app, agentRow(agentId));
}

const liveSessions = (app: App) => app.tmux("list-sessions", "-F", "#{session_name}").stdout.split("\n").filter(Boolean).sort();

describe("resuming conversations", () => {
  it("after a restart offers them, resumes all at once, starts new ones and says when one is gone", TEST_LIMIT, async () => {
    const place = keptPlace();
    const first = await suite.start({ prepare: place.prepare });
    await addWorkspace(first, place.folder);
    await selectWorkspace(first, "api");
    const writer = await createTask(first, "Login", "Claude Code CLI");
    await say(first, writer, "first message", "noted: first message");
    const reviewer = await addAgent(first, "Login", "Reviewer", "OpenAI Codex CLI");
    await say(first, reviewer, "codex message", "noted: codex message");
    // A conversation never begun has nothing to resume.
    const idle = await addAgent(first, "Login", "Idle", "Claude Code CLI");
    const writerConversation = await conversationOf(first, writer);
    const reviewerConversation = await conversationOf(first, reviewer);
    const [writerStart, reviewerStart, idleStart] = await startsBecome(first, place.home, 3);
    assert.equal(writerStart, `claude --session-id ${writerConversation}`);
    assert.equal(reviewerStart, "codex --no-daemon");
    assert.match(idleStart, /^claude --session-id [0-9a-f-]{36}$/);
    assert.notEqual(idleStart, writerStart);
    // The computer restarts: the app and its tmux server are gone.
    await first.close();

    const next = await suite.start({ prepare: place.prepare });
    await selectWorkspace(next, "api");
    await select(next, writer);
    await waitForText(next, SESSION_ENDED);
    await visible(next, button("Start New Conversation"));
    await click(next, button("Resume All (2)"));
    await terminalRuns(next, writer);
    const resumed = (await startsBecome(next, place.home, 6)).slice(3);
    assert.deepEqual(
      resumed.filter((line) => line.includes("resume")).sort(),
      [`claude --resume ${writerConversation}`, `codex resume --no-daemon ${reviewerConversation}`].sort(),
    );
    // The idle agent was on screen at the restart, so its pane came back with it: it starts as it did, without a question.
    assert.match(resumed.find((line) => !line.includes("resume")) ?? "", /^claude --session-id [0-9a-f-]{36}$/);
    await next.driver.wait(async () => liveSessions(next).length === 3, UI_LIMIT_MS);
    assert.deepEqual(liveSessions(next), [idle, reviewer, writer].sort());
    await select(next, idle);
    await terminalRuns(next, idle);
    assert.equal(starts(place.home).filter((line) => line.includes("--resume")).length, 1);

    // tmux stops again; this time a new conversation is asked for.
    await new TmuxServer(next.env).kill();
    await select(next, writer);
    await click(next, button("Start New Conversation"));
    await terminalRuns(next, writer);
    const fresh = (await startsBecome(next, place.home, 7))[6];
    assert.match(fresh, /^claude --session-id [0-9a-f-]{36}$/);
    assert.notEqual(fresh, `claude --session-id ${writerConversation}`);

    // A conversation deleted meanwhile is not offered: the agent says so and starts anew.
    await new TmuxServer(next.env).kill();
    rmSync(join(place.home, ".codex"), { recursive: true, force: true });
    await select(next, reviewer);
    await waitForText(next, NOT_FOUND);
    assert.equal((await startsBecome(next, place.home, 8))[7], "codex --no-daemon");
    assert.ok(!(await next.driver.findElements(button("Resume Conversation"))).length);
  });
});
