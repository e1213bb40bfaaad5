// Being told when an agent needs you, in the real app: a session bus and a
// stand-in notification service of the test's own, stand-in Claude Code
// agents told to ask a question through their tmux sessions or their
// terminal, and the window's title, counts, urgency and Control+Shift+J.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { after, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { Desktop } from "./desktop";
import { endEvery, type App } from "./harness";
import { mainWindow, pressInMainWindow } from "./nativeWindows";
import { appSuite } from "./suite";
import {
  PLAIN_PROMPT,
  UI_LIMIT_MS,
  addAgent,
  addWorkspace,
  button,
  click,
  createTask,
  currentAgent,
  selectWorkspace,
  typeInTerminal,
  visible,
} from "./ui";

const TEST_LIMIT = { timeout: 240_000 };
const CLAUDE = "Claude Code CLI";
const programs = resolve(import.meta.dirname, "programs");
const suite = appSuite();

const desktops: Desktop[] = [];
after(async () => {
  await endEvery(desktops, (desktop) => desktop.stop());
});

async function startWithDesktop(): Promise<{ app: App; desktop: Desktop }> {
  const desktop = await Desktop.start(suite.keptDir());
  desktops.push(desktop);
  const app = await suite.start({
    prepare: (env) => {
      env.DBUS_SESSION_BUS_ADDRESS = desktop.address;
      writeFileSync(join(env.HOME!, ".bash_profile"), `PATH="${join(programs, "attention")}:$PATH"\nPS1='${PLAIN_PROMPT}'\n`);
    },
  });
  await addWorkspace(app, join(app.env.HOME!, "projects", "api"));
  await selectWorkspace(app, "api");
  return { app, desktop };
}

// Typed into the agent's own tmux session, as if at its terminal elsewhere.
function runIn(app: App, agentId: string, command: string): void {
  assert.equal(app.tmux("send-keys", "-t", `=${agentId}:`, command, "Enter").status, 0);
}

const title = (app: App) => app.driver.executeScript<string>("return document.title");

async function titleIs(app: App, expected: string): Promise<void> {
  try {
    await app.driver.wait(async () => (await title(app)) === expected, UI_LIMIT_MS);
  } catch {
    assert.equal(await title(app), expected);
  }
}

function windowName(app: App, window: string): string {
  return execFileSync("xdotool", ["getwindowname", window], { env: app.env, encoding: "utf8" }).trim();
}

function isUrgent(app: App, window: string): boolean {
  // The urgency hint is bit 8 of the WM_HINTS flags.
  const hints = execFileSync("xprop", ["-id", window, "-f", "WM_HINTS", "32i", " = $0", "WM_HINTS"], {
    env: app.env,
    encoding: "utf8",
  });
  const flags = Number(/= (-?\d+)/.exec(hints)?.[1] ?? 0);
  return (flags & 256) !== 0;
}

// Gives the X focus to the root window, as when the user turns to another window.
function unfocus(app: App): void {
  // The pointer leaves the window too: without a window manager, the window keeps the focus while it has the pointer.
  execFileSync("xdotool", ["mousemove", "1590", "990"], { env: app.env });
  const root = /Window id: (0x[0-9a-f]+)/.exec(execFileSync("xwininfo", ["-root"], { env: app.env, encoding: "utf8" }))![1]!;
  execFileSync("xdotool", ["windowfocus", root], { env: app.env });
}

async function waitingCount(app: App, scope: string): Promise<string | null> {
  const found = await app.driver.findElements(By.css(`${scope} [data-waiting-count]`));
  return found.length ? found[0]!.getAttribute("aria-label") : null;
}

describe("attention", () => {
  it("notifies once for an agent that waits out of sight, with its question, and goes to it when activated", TEST_LIMIT, async () => {
    const { app, desktop } = await startWithDesktop();
    const first = await createTask(app, "Login", CLAUDE);
    const reviewer = await addAgent(app, "Login", "Reviewer", CLAUDE);
    const writer = await addAgent(app, "Login", "Writer", CLAUDE);
    const window = await mainWindow(app);
    await pressInMainWindow(app, "shift"); // the window has the focus

    // Out of sight: the unnamed first agent asks.
    runIn(app, first, "ask Run the migrations?");
    const asked = await desktop.notification("Unnamed Agent needs input");
    assert.equal(asked.body, "Login · api\nRun the migrations?");
    assert.deepEqual(asked.actions, ["default", ""]);

    // On screen in the focused window: no notification, but it counts.
    await typeInTerminal(app, "ask Deploy now?\n");
    await titleIs(app, "Kestrum — 2 waiting");
    assert.equal(windowName(app, window), "Kestrum — 2 waiting");
    assert.equal(await waitingCount(app, 'nav[aria-label="Workspaces"]'), "2 waiting");
    assert.equal(await waitingCount(app, "[data-task-id]"), "2 waiting");
    assert.equal(isUrgent(app, window), false, "the focused window asks for nothing");

    // Activating the reviewer's notification goes to the reviewer; picking
    // the first agent takes its notification down.
    runIn(app, reviewer, "ask Apply the review?");
    const review = await desktop.notification("Reviewer needs input");
    desktop.invoke(review.id!);
    await app.driver.wait(async () => (await currentAgent(app)) === reviewer, UI_LIMIT_MS);
    await click(app, By.css(`[data-agent-id="${first}"]`));
    await desktop.closed(asked.id!);
    runIn(app, first, "1");
    runIn(app, reviewer, "1");
    await titleIs(app, "Kestrum — 1 waiting");

    // The window turned away: the question on screen is told, and the window
    // asks for attention until it has the focus again.
    await click(app, By.css(`[data-agent-tab="${writer}"]`));
    runIn(app, writer, "1");
    await titleIs(app, "Kestrum");
    unfocus(app);
    runIn(app, writer, "ask Ship it?");
    const ship = await desktop.notification("Writer needs input");
    assert.equal(ship.body, "Login · api\nShip it?");
    assert.deepEqual(
      desktop.shown().map((call) => call.summary),
      ["Unnamed Agent needs input", "Reviewer needs input", "Writer needs input"],
    );
    await app.driver.wait(async () => isUrgent(app, window), UI_LIMIT_MS, "the window never asked for attention");
    await pressInMainWindow(app, "shift");
    await app.driver.wait(async () => !isUrgent(app, window), UI_LIMIT_MS, "the focused window still asks for attention");

    // Answered: its notification goes.
    runIn(app, writer, "1");
    await desktop.closed(ship.id!);
  });

  it("walks the waiting agents with Control+Shift+J, and tells nothing with the setting off", TEST_LIMIT, async () => {
    const { app, desktop } = await startWithDesktop();

    const first = await createTask(app, "Login", CLAUDE);
    const second = await addAgent(app, "Login", "Reviewer", CLAUDE);

    await click(app, button("Settings"));
    await click(app, By.xpath('//nav[@aria-label="Settings"]/button[normalize-space()="Notifications"]'));
    await click(app, By.xpath('//label[normalize-space()="Notify when an agent needs input"]'));
    await pressInMainWindow(app, "Escape");

    runIn(app, first, "ask Run the migrations?");
    await titleIs(app, "Kestrum — 1 waiting");
    runIn(app, second, "ask Apply the review?");
    await titleIs(app, "Kestrum — 2 waiting");
    assert.equal(await waitingCount(app, "[data-task-id]"), "2 waiting");

    // Pressed in the terminal, which has the keyboard.
    await typeInTerminal(app, "");
    await pressInMainWindow(app, "ctrl+shift+j");
    await app.driver.wait(async () => (await currentAgent(app)) === first, UI_LIMIT_MS, "not the one that waited longest");
    await pressInMainWindow(app, "ctrl+shift+j");
    await app.driver.wait(async () => (await currentAgent(app)) === second, UI_LIMIT_MS, "not the next one");
    await pressInMainWindow(app, "ctrl+shift+j");
    await app.driver.wait(async () => (await currentAgent(app)) === first, UI_LIMIT_MS, "not round again");

    runIn(app, second, "1");
    runIn(app, first, "1");
    await titleIs(app, "Kestrum");
    await visible(app, By.css(`[data-agent-tab="${second}"]`));
    assert.equal(await waitingCount(app, 'nav[aria-label="Workspaces"]'), null);
    assert.deepEqual(desktop.shown(), [], "a notification with the setting off");
  });
});
