// Several agents on screen at once, in the real app: four agents of two tasks
// in a grid of live terminals, the keyboard going only to the focused pane,
// the focus moved by keys and by a click, a pane closed with its agent left
// running, one prompt sent to three agents of which one is busy and one has a
// draft, and the view back as it was after a restart; then two worktree tasks
// of one name started at once, side by side.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { By, Key, error } from "selenium-webdriver";
import type { App } from "./harness";
import { pointInMainWindow, pressPointerAt, releasePointer } from "./nativeWindows";
import { pageInWindow, screenShowsBuffer } from "./screenRows";
import { appSuite } from "./suite";
import {
  UI_LIMIT_MS,
  addAgent,
  addWorkspace,
  button,
  click,
  contextClick,
  createTask,
  dialogButton,
  dialogGone,
  fillNamingDialog,
  menuItem,
  selectWorkspace,
  visible,
  waitForText,
} from "./ui";

const TEST_LIMIT = { timeout: 300_000 };
const CLAUDE = "Claude Code CLI";
const suite = appSuite();

// The login shell finds the stand-in Claude Code, whose composer the app reads as the real one's.
function withComposerAgents(env: NodeJS.ProcessEnv): void {
  const bin = join(env.HOME!, "bin");
  mkdirSync(bin, { recursive: true });
  copyFileSync(join(import.meta.dirname, "programs/composer/claude"), join(bin, "claude"));
  writeFileSync(join(env.HOME!, ".bash_profile"), `PATH="$HOME/bin:$PATH"\nPS1='$ '\n`);
}


/** What the agent's tmux pane shows, as plain text. */
const screenOf = (app: App, agentId: string) => app.tmux("capture-pane", "-p", "-t", `=${agentId}:`).stdout;
const composerOf = (app: App, agentId: string) => /^❯ ?(.*)$/m.exec(screenOf(app, agentId))?.[1]?.trim() ?? null;
/** The messages the stand-in was sent, in order. */
function received(app: App, agentId: string): string[] {
  const file = join(app.env.HOME!, "received", agentId);
  return existsSync(file) ? readFileSync(file, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line) as string) : [];
}


async function waitFor(what: string, condition: () => boolean | Promise<boolean>): Promise<void> {
  await new Promise<void>((done, fail) => {
    const deadline = Date.now() + UI_LIMIT_MS;
    const look = async () => {
      const holds = await Promise.resolve(condition()).catch((caught: unknown) => {
        // An element found as the page redrew it is a look to take again.
        if (caught instanceof error.StaleElementReferenceError) return false;
        throw caught;
      });
      if (holds) return done();
      if (Date.now() > deadline) return fail(new Error(`${what} never came`));
      setTimeout(() => look().catch(fail), 50);
    };
    look().catch(fail);
  });
}

// Read in the page in one go: the panes are drawn anew as the view changes.
function focusedPane(app: App): Promise<string | null> {
  return app.driver.executeScript<string | null>(
    `const focused = document.querySelectorAll("[data-split-pane][data-focused]");
     return focused.length === 1 ? focused[0].dataset.splitPane : null;`,
  );
}

function paneRects(app: App, agents: string[]): Promise<{ x: number; y: number }[]> {
  return app.driver.executeScript(
    `return arguments[0].map((id) => {
       const { x, y } = document.querySelector('[data-split-pane="' + id + '"]').getBoundingClientRect();
       return { x, y };
     });`,
    agents,
  );
}

const paneCount = (app: App, agentId: string) =>
  app.driver.executeScript<number>(`return document.querySelectorAll('[data-split-pane="' + arguments[0] + '"]').length`, agentId);

/** Keys as the user presses them, into whatever has the keyboard. */
async function press(app: App, ...keys: string[]): Promise<void> {
  const actions = app.driver.actions({ async: true });
  for (const key of keys) actions.keyDown(key);
  for (const key of [...keys].reverse()) actions.keyUp(key);
  await actions.perform();
}
const type = (app: App, text: string) => app.driver.actions({ async: true }).sendKeys(text).perform();

/** The agent's pane shows its terminal. */
const paneShows = (app: App, agentId: string) =>
  waitFor(`${agentId}'s pane`, () =>
    app.driver.executeScript<boolean>(
      `return document.querySelector('[data-split-pane="' + arguments[0] + '"] [data-terminal-agent] .xterm-screen') !== null`,
      agentId,
    ),
  );

async function openBeside(app: App, agentId: string): Promise<void> {
  await contextClick(app, By.css(`[data-agent-id="${agentId}"]`));
  await click(app, menuItem("Open Beside"));
  await paneShows(app, agentId);
}

const dropTargetShown = (app: App) =>
  app.driver.executeScript<boolean>(`return document.querySelector("[data-drop-target]")?.dataset.dropTarget === "shown"`);

// The centre of the element's box, in the main window's pixels.
async function centreInWindow(app: App, locator: By): Promise<{ x: number; y: number }> {
  const { x, y, width, height } = await (await app.driver.findElement(locator)).getRect();
  const { pageOffsetX, pageOffsetY } = await pageInWindow(app);
  return { x: pageOffsetX + x + width / 2, y: pageOffsetY + y + height / 2 };
}

/**
 * Drags the agent's row onto the split view with the X pointer: pressed on
 * the row, moved in small steps to the middle of the view (the toolkit starts
 * a drag only past its threshold), moved on there until the page shows its
 * drop target, then let go.
 */
async function dragRowOntoView(app: App, agentId: string): Promise<void> {
  const from = await centreInWindow(app, By.css(`[data-agent-id="${agentId}"]`));
  const to = await centreInWindow(app, By.css("main"));
  await pressPointerAt(app, from.x, from.y);
  try {
    const steps = 10;
    for (let step = 1; step <= steps; step++)
      await pointInMainWindow(app, from.x + ((to.x - from.x) * step) / steps, from.y + ((to.y - from.y) * step) / steps);
    let nudge = 0;
    await waitFor("the drop target over the view", async () => {
      await pointInMainWindow(app, to.x + (nudge++ % 2), to.y);
      return dropTargetShown(app);
    });
  } finally {
    await releasePointer(app);
  }
}

/** Every pane's program has drawn its composer, and the focused pane's widget has the keyboard. */
async function panesReady(app: App, agents: string[]): Promise<void> {
  for (const agentId of agents) await waitFor(`${agentId}'s composer`, () => screenOf(app, agentId).includes("? for shortcuts"));
  await waitFor("the focused terminal's keyboard", () =>
    app.driver.executeScript<boolean>(
      `return document.activeElement?.closest("[data-split-pane]")?.hasAttribute("data-focused") === true`,
    ),
  );
}

describe("split view", () => {
  it("shows four agents, keys reach the focused one, sends one prompt safely and comes back after a restart", TEST_LIMIT, async () => {
    const kept = suite.keptStorageAndSessions();
    const prepare = (env: NodeJS.ProcessEnv) => {
      kept(env);
      withComposerAgents(env);
    };
    let app = await suite.start({ prepare });
    // A folder that outlives the first app's home.
    await addWorkspace(app, join(suite.keptDir(), "api"));
    await selectWorkspace(app, "api");
    const login = await createTask(app, "Login", CLAUDE);
    const reviewer = await addAgent(app, "Login", "Reviewer", CLAUDE);
    const docs = await createTask(app, "Docs", CLAUDE);
    const writer = await addAgent(app, "Docs", "Writer", CLAUDE);

    // The writer is shown; the other three join beside it, two from their rows' menus and the
    // last dragged by its row onto the view with the real pointer, which focuses it.
    for (const agentId of [login, reviewer]) await openBeside(app, agentId);
    await dragRowOntoView(app, docs);
    await paneShows(app, docs);
    await waitFor("the dropped agent focused", async () => (await focusedPane(app)) === docs);
    await waitFor("the drop target gone", async () => !(await dropTargetShown(app)));
    await click(app, By.css('[role="radio"][aria-label="Grid"]'));
    const order = [writer, login, reviewer, docs];
    for (const agentId of order) await paneShows(app, agentId);
    await panesReady(app, order);
    assert.equal(await focusedPane(app), docs, `panes ${order.join(" ")}`);
    // The dropped agent's terminal is drawn in its pane on the X screen, row for row.
    await screenShowsBuffer(app, "the dropped agent's pane");
    // Grid: two panes on top, two below, in the order they joined.
    const rects = await paneRects(app, order);
    assert.ok(rects[0]!.y === rects[1]!.y && rects[2]!.y === rects[3]!.y && rects[2]!.y > rects[0]!.y, JSON.stringify(rects));
    assert.ok(rects[0]!.x < rects[1]!.x && rects[2]!.x < rects[3]!.x, JSON.stringify(rects));

    // Typing reaches only the focused pane's agent.
    await type(app, "alpha");
    await waitFor("alpha in the docs agent's composer", () => composerOf(app, docs) === "alpha");
    for (const agentId of [writer, login, reviewer]) assert.equal(composerOf(app, agentId), "", agentId);
    await press(app, Key.BACK_SPACE);
    await type(app, Array(4).fill(Key.BACK_SPACE).join(""));
    await waitFor("the docs agent's composer emptied", () => composerOf(app, docs) === "");

    // Control+Alt+Left: to the pane on the left, which takes the keys and becomes the current agent.
    await press(app, Key.CONTROL, Key.ALT, Key.ARROW_LEFT);
    await waitFor("the reviewer focused", async () => (await focusedPane(app)) === reviewer);
    await waitFor("the reviewer's row current", async () =>
      (await app.driver.findElement(By.css(`[data-agent-id="${reviewer}"]`)).getAttribute("aria-current")) === "true",
    );
    await press(app, Key.CONTROL, Key.ALT, Key.ARROW_UP);
    await waitFor("the writer focused", async () => (await focusedPane(app)) === writer);
    await press(app, Key.CONTROL, Key.ALT, Key.ARROW_DOWN);
    await waitFor("the reviewer focused again", async () => (await focusedPane(app)) === reviewer);
    await type(app, "work");
    await waitFor("work in the reviewer's composer", () => composerOf(app, reviewer) === "work");
    await press(app, Key.ENTER);
    await waitFor("the reviewer busy", () => screenOf(app, reviewer).includes("esc to interrupt"));

    // A click in a pane's terminal focuses it; the draft typed there stays.
    await click(app, By.css(`[data-terminal-agent="${login}"] .xterm-screen`));
    await waitFor("the login agent focused", async () => (await focusedPane(app)) === login);
    await type(app, "half a draft");
    await waitFor("the draft in the login agent's composer", () => composerOf(app, login) === "half a draft");
    for (const agentId of [writer, docs]) assert.equal(composerOf(app, agentId), "", agentId);

    // Closing a pane leaves its agent running.
    await click(app, By.css(`[data-split-pane="${docs}"] button[aria-label="Close Pane"]`));
    await waitFor("the docs pane gone", async () => (await paneCount(app, docs)) === 0);
    assert.equal(app.tmux("has-session", "-t", `=${docs}`).status, 0, "the closed pane's agent runs on");
    await visible(app, By.css(`[data-agent-id="${docs}"]`));

    // One prompt to the three shown: the busy one and the one with a draft are skipped and left as they were.
    await click(app, button("Send to Agents…"));
    await visible(app, By.css('[role="dialog"] [data-send-agent]'));
    await (await visible(app, By.id("send-prompt"))).sendKeys("Review the login page", Key.ENTER, "then the tests");
    await click(app, dialogButton("Send to 3 Agents"));
    await visible(app, By.css('[role="dialog"] [data-send-result]'));
    const result = async (agentId: string) =>
      (await app.driver.findElement(By.css(`[data-send-agent="${agentId}"] [data-send-result]`)).getText()).trim();
    assert.equal(await result(writer), "Sent");
    assert.equal(await result(reviewer), "Skipped: busy");
    assert.equal(await result(login), "Skipped: has a draft");
    await waitFor("the writer's message", () => received(app, writer).length === 1);
    assert.deepEqual(received(app, writer), ["Review the login page\rthen the tests"]);
    assert.deepEqual(received(app, reviewer), ["work"]);
    assert.deepEqual(received(app, login), []);
    assert.equal(composerOf(app, login), "half a draft");
    await click(app, dialogButton("Done"));
    await dialogGone(app);
    assert.equal(await focusedPane(app), login, "the focus as it was before the dialog");

    // After a restart the view is as it was: the same three agents, grid, the login agent focused.
    await app.close({ keepTmuxServer: true });
    app = await suite.start({ prepare });
    for (const agentId of [writer, login, reviewer]) await paneShows(app, agentId);
    assert.equal(await paneCount(app, docs), 0);
    await waitFor("the login agent focused after the restart", async () => (await focusedPane(app)) === login);
    assert.equal(
      await app.driver.findElement(By.css('[role="radio"][aria-label="Grid"]')).getAttribute("aria-checked"),
      "true",
    );
    await waitForText(app, "Split View");
  });

  it("starts one worktree task per program counted from one name, side by side", TEST_LIMIT, async () => {
    const app = await suite.start({ prepare: withComposerAgents });
    const repo = join(app.env.HOME!, "projects", "api");
    // The folder chooser is given an empty folder: in a full one it would complete a file's name.
    await addWorkspace(app, repo);
    const git = (...args: string[]) => execFileSync("git", ["-C", repo, ...args], { encoding: "utf8", env: app.env });
    git("init", "-q", "-b", "main");
    git("-c", "user.name=t", "-c", "user.email=t@example.com", "commit", "-q", "--allow-empty", "-m", "start");
    await selectWorkspace(app, "api");

    await click(app, By.xpath('//button[normalize-space()="Create Task"]'));
    await fillNamingDialog(app, "e.g., Feature implementation", "Try the parser", CLAUDE);
    await app.driver.wait(
      async () => (await app.driver.findElement(By.css('[role="dialog"] #task-type-worktree')).getAttribute("disabled")) === null,
      UI_LIMIT_MS,
    );
    await click(app, By.xpath('//*[@role="dialog"]//label[.//span[normalize-space()="Own git worktree"]]'));
    await click(app, By.css(`[role="dialog"] button[aria-label="One ${CLAUDE} more"]`));
    await click(app, dialogButton("Create 2 Tasks"));
    await dialogGone(app);

    const tasks = await app.driver.findElements(By.xpath('//*[@data-task-id][.//*[normalize-space()="Try the parser"]]'));
    assert.equal(tasks.length, 2);
    const agents = await app.driver.executeScript<string[]>(
      `return [...document.querySelectorAll("[data-split-pane]")].map((pane) => pane.dataset.splitPane)`,
    );
    assert.equal(agents.length, 2);
    await panesReady(app, agents);
    // Each in a worktree of its own, on a branch of its own.
    const worktrees = git("worktree", "list", "--porcelain").split("\n").filter((line) => line.startsWith("worktree "));
    assert.equal(worktrees.length, 3, worktrees.join("\n"));
    const folders = agents.map((agentId) => app.tmux("display-message", "-p", "-t", `=${agentId}:`, "#{pane_current_path}").stdout.trim());
    assert.notEqual(folders[0], folders[1]);
    for (const folder of folders) assert.ok(worktrees.includes(`worktree ${folder}`), `${folder} in ${worktrees.join(", ")}`);
  });
});
