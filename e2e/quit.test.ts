// Quitting the real app: a close request sent the way a window manager sends
// it, or Control+Q. Live agent sessions are offered for termination and end
// or keep running as the user answers; the app exits 0 either way, with what
// was stored just before quitting still there at the next start.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { join, resolve } from "node:path";
import { describe, it } from "node:test";
import { promisify } from "node:util";
import { By } from "selenium-webdriver";
import type { App } from "./harness";
import { mainWindow, pressEnterIn, pressEscapeIn, pressInMainWindow } from "./nativeWindows";
import { appSuite } from "./suite";
import { UI_LIMIT_MS, addAgent, addWorkspace, createTask, selectWorkspace, visible } from "./ui";

const run = promisify(execFile);
const TEST_LIMIT = { timeout: 240_000 };
const closeWindowProgram = resolve(import.meta.dirname, "../build/automation/close_window");

const suite = appSuite();

// The window manager's close button: a WM_DELETE_WINDOW message to the main window.
async function closeWindow(app: App): Promise<void> {
  await run(closeWindowProgram, [await mainWindow(app)], { env: app.env, timeout: UI_LIMIT_MS });
}

const liveSessions = (app: App) =>
  app
    .tmux("list-sessions", "-F", "#{session_name}")
    .stdout.split("\n")
    .filter(Boolean)
    .sort();

async function startWithThreeAgents(prepare?: (env: NodeJS.ProcessEnv) => void) {
  const app = await suite.start({ prepare });
  await addWorkspace(app, join(app.env.HOME!, "projects", "api"));
  await selectWorkspace(app, "api");
  const agents = [await createTask(app, "Login")];
  agents.push(await addAgent(app, "Login", "Reviewer"));
  agents.push(await addAgent(app, "Login", "Writer"));
  assert.deepEqual(liveSessions(app), [...agents].sort());
  return { app, agents };
}

describe("quitting", () => {
  it("with three live agents asks, and Terminate & Quit ends them all before exiting", TEST_LIMIT, async () => {
    const { app } = await startWithThreeAgents();
    await closeWindow(app);
    const [question] = await app.dialogs(1);
    assert.deepEqual(question, {
      title: "Quit Kestrum",
      message: "You have 3 active agent session(s). Do you want to terminate them before quitting?",
    });
    await pressEnterIn(app, "Quit Kestrum");
    assert.equal(await app.exitStatus(), 0);
    assert.deepEqual(liveSessions(app), []);
  });

  it("Keep Running & Quit leaves the agents running for the next start, which finds what was stored last", TEST_LIMIT, async () => {
    const prepare = suite.keptStorageAndSessions();
    const { app: first, agents } = await startWithThreeAgents(prepare);
    // A workspace added the moment before quitting.
    await addWorkspace(first, join(first.env.HOME!, "projects", "docs"));
    await closeWindow(first);
    await first.dialogs(1);
    await pressEscapeIn(first, "Quit Kestrum");
    assert.equal(await first.exitStatus(), 0);
    assert.deepEqual(liveSessions(first), [...agents].sort());
    await first.close({ keepTmuxServer: true });

    const next = await suite.start({ prepare });
    await visible(next, By.xpath('//nav[@aria-label="Workspaces"]//span[normalize-space()="docs"]'));
    assert.deepEqual(liveSessions(next), [...agents].sort());
  });

  it("without a live session Control+Q exits at once, without a question", TEST_LIMIT, async () => {
    const app = await suite.start();
    await addWorkspace(app, join(app.env.HOME!, "projects", "api"));
    await pressInMainWindow(app, "ctrl+q");
    assert.equal(await app.exitStatus(), 0);
    assert.deepEqual(await app.dialogs(0), []);
  });
});
