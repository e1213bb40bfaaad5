// Agents in the real app: a task's terminal running the login shell in its
// own tmux session, copy and paste, switching agents, surviving a killed app,
// ending, archiving and restoring, and the status dots.
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { By, Key } from "selenium-webdriver";
import type { App } from "./harness";
import { appSuite, keepStorageIn } from "./suite";
import { pressEnterIn, pressEscapeIn } from "./nativeWindows";
import {
  UI_LIMIT_MS,
  addAgent,
  addWorkspace,
  agentRow,
  bodyText,
  click,
  contextClick,
  createTask,
  menuItem,
  pressInTerminal,
  selectWorkspace,
  terminalRuns,
  typeInTerminal,
  visible,
  waitForStatus,
  waitForText,
} from "./ui";

const TEST_LIMIT = { timeout: 240_000 };

let app: App | undefined;
const suite = appSuite();

// The login shell finds the project's stand-in agent programs first.
function withStandInAgents(env: NodeJS.ProcessEnv): void {
  const bin = join(env.HOME!, "bin");
  mkdirSync(bin, { recursive: true });
  copyFileSync(join(import.meta.dirname, "programs/claude"), join(bin, "claude"));
  writeFileSync(join(env.HOME!, ".bash_profile"), `PATH="$HOME/bin:$PATH"\nPS1='$ '\n`);
}

// Storage, tmux server and workspace folder that outlive one app.
function keptPlace() {
  const dir = suite.keptDir();
  mkdirSync(join(dir, "storage"));
  mkdirSync(join(dir, "tmux"), { mode: 0o700 });
  return {
    folder: join(dir, "projects", "api"),
    prepare: (env: NodeJS.ProcessEnv) => {
      keepStorageIn(join(dir, "storage"), env);
      env.TMUX_TMPDIR = join(dir, "tmux");
      withStandInAgents(env);
    },
  };
}

async function startWithWorkspace(prepare = withStandInAgents, folder?: string) {
  app = await suite.start({ prepare });
  const workspace = folder ?? join(app.env.HOME!, "projects", "api");
  await addWorkspace(app, workspace);
  await selectWorkspace(app, "api");
  return { app, folder: workspace };
}


// What the widget shows, read the way a user would take it: select the whole
// screen with the mouse and copy it with Control+Shift+C.
async function screenText(app: App): Promise<string> {
  const screen = await visible(app, By.css("[data-terminal-agent] .xterm-screen"));
  const { width, height } = await screen.getRect();
  await app.driver
    .actions({ async: true })
    .move({ origin: screen, x: Math.floor(-width / 2) + 2, y: Math.floor(-height / 2) + 2 })
    .press()
    .move({ origin: screen, x: Math.floor(width / 2) - 4, y: Math.floor(height / 2) - 4 })
    .release()
    .perform();
  await pressInTerminal(app, Key.CONTROL, Key.SHIFT, "c");
  return (await app.invoke<string | null>("clipboard.read_text")) ?? "";
}

async function screenShows(app: App, text: string): Promise<void> {
  let last = "";
  await app.driver.wait(
    async () => (last = await screenText(app)).includes(text),
    UI_LIMIT_MS,
    `the terminal never showed "${text}"`,
  ).catch((error: Error) => {
    throw new Error(`${error.message}; it showed:\n${last}`);
  });
}

const sessionExists = (app: App, name: string) => app.tmux("has-session", "-t", `=${name}`).status === 0;
const attachedSessions = (app: App) =>
  app.tmux("list-clients", "-F", "#{session_name}").stdout.split("\n").filter(Boolean).sort();


describe("agents", () => {
  it("run the login shell in the workspace in their own tmux session; copy, paste, switch and exit", TEST_LIMIT, async () => {
    const { app, folder } = await startWithWorkspace();
    const first = await createTask(app, "Login page");
    const header = await bodyText(app);
    assert.ok(header.includes("Login page") && header.includes("Unnamed Agent"), header);
    assert.ok(sessionExists(app, first), "the agent's tmux session is named by its id");

    await typeInTerminal(app, 'shopt -q login_shell && echo "login shell in $PWD"\n');
    await screenShows(app, `login shell in ${folder}`);

    // Copy: the selection reaches the system clipboard. Paste: the clipboard reaches the program.
    await typeInTerminal(app, "echo copy-me-$((2+3))\n");
    await screenShows(app, "copy-me-5");
    await app.invoke("clipboard.write_text", { text: "echo pasted-$((6*7))" });
    await pressInTerminal(app, Key.CONTROL, Key.SHIFT, "v");
    await typeInTerminal(app, "\n");
    await screenShows(app, "pasted-42");

    const second = await addAgent(app, "Login page", "Reviewer");
    assert.notEqual(second, first);
    await app.driver.wait(async () => JSON.stringify(attachedSessions(app)) === JSON.stringify([second]), UI_LIMIT_MS);
    assert.ok(sessionExists(app, first) && sessionExists(app, second), "both agents keep running");

    await click(app, By.css(`[data-agent-tab="${first}"]`));
    await terminalRuns(app, first);
    await app.driver.wait(async () => JSON.stringify(attachedSessions(app)) === JSON.stringify([first]), UI_LIMIT_MS);
    await screenShows(app, "pasted-42");

    // The shell ends, and with it the agent's session.
    await typeInTerminal(app, "exit\n");
    await waitForText(app, "No Agent Selected");
    await waitForStatus(app, first, "Terminated");
    assert.equal(sessionExists(app, first), false);
    assert.ok(sessionExists(app, second));
  });

  it("keep running when the app is killed, and show their screen again after a restart", TEST_LIMIT, async () => {
    const place = keptPlace();
    const { app: first } = await startWithWorkspace(place.prepare, place.folder);
    const agent = await createTask(first, "Long job");
    await typeInTerminal(first, "echo before-the-crash\n");
    await screenShows(first, "before-the-crash");

    process.kill(-Number(readFileSync(join(first.dir, "app.pid"), "utf8")), "SIGKILL");
    await first.exitStatus();
    await first.close({ keepTmuxServer: true });

    app = await suite.start({ prepare: place.prepare });
    assert.ok(sessionExists(app, agent), "the agent outlived the app");
    await selectWorkspace(app, "api");
    await click(app, agentRow(agent));
    await terminalRuns(app, agent);
    await screenShows(app, "before-the-crash");
    assert.deepEqual(attachedSessions(app), [agent]);
  });

  it("end their sessions when their task is archived after confirmation, and start again only when selected", TEST_LIMIT, async () => {
    const { app } = await startWithWorkspace();
    const first = await createTask(app, "Refactor");
    const second = await addAgent(app, "Refactor", "Helper");
    const archive = async () => {
      await contextClick(app, By.xpath('//*[@data-task-id]//*[normalize-space()="Refactor"]'));
      await click(app, menuItem("Archive Task"));
    };

    await archive();
    const [question] = await app.dialogs(1);
    assert.deepEqual(question, {
      title: "Archive Task",
      message: "This will terminate 2 active agent sessions. Are you sure you want to archive this task?",
    });
    await pressEscapeIn(app, "Archive Task");
    assert.ok(sessionExists(app, first) && sessionExists(app, second), "Cancel ends nothing");
    await visible(app, By.css(`[data-agent-tab="${second}"]`));

    await archive();
    await app.dialogs(2);
    await pressEnterIn(app, "Archive Task");
    await app.driver.wait(async () => !sessionExists(app, first) && !sessionExists(app, second), UI_LIMIT_MS);
    await waitForText(app, "No Agent Selected");
    await click(app, By.xpath('//button[starts-with(normalize-space(), "Archived")]'));
    const row = await visible(app, By.css("[data-archived-task-id]"));
    assert.match(String(await row.getAttribute("textContent")), /Refactor\s*2 agents · just now/);

    await app.driver.actions({ async: true }).move({ origin: row }).perform();
    await click(app, By.css('[data-archived-task-id] button[title="Restore task"]'));
    await visible(app, agentRow(first));
    assert.equal(sessionExists(app, first) || sessionExists(app, second), false, "restoring starts nothing");
    await click(app, agentRow(first));
    await terminalRuns(app, first);
    assert.ok(sessionExists(app, first));
    assert.equal(sessionExists(app, second), false);
  });

  it("show busy while output streams, idle once it stops, and waiting at a choice menu", TEST_LIMIT, async () => {
    const { app } = await startWithWorkspace();
    const shell = await createTask(app, "Watch");
    await typeInTerminal(app, "while :; do echo tick; sleep 0.1; done\n");
    await waitForStatus(app, shell, "Busy");
    await pressInTerminal(app, Key.CONTROL, "c");
    await waitForStatus(app, shell, "Idle");

    const claude = await addAgent(app, "Watch", "Asker", "Claude Code CLI");
    await screenShows(app, "Do you want to create hello.txt?");
    await waitForStatus(app, claude, "Waiting for input");
  });
});
