// The terminal as a user works in it, in the real app, with output written
// by a program in the agent's shell through the real tmux: links opened on
// Control+click through the desktop's opener, the find bar over 10,000 lines
// of scrollback, zoom that outlives a restart, and wide characters lined up
// as a plain tmux client shows them. Then a battery of hostile output, with
// the user's tmux letting everything through to the widget: none of it
// reaches the clipboard or the window title, types a command, opens a link,
// raises a notification, or leaves the terminal unable to draw what comes next.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { after, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { Desktop } from "./desktop";
import { endEvery, type App } from "./harness";
import { clickPointer, contextClickPointer, mainWindow, pointInMainWindow, pressInMainWindow, typeInMainWindow } from "./nativeWindows";
import { screenShowsBuffer, terminalBox } from "./screenRows";
import { appSuite } from "./suite";
import {
  PLAIN_PROMPT,
  UI_LIMIT_MS,
  addWorkspace,
  button,
  click,
  createTask,
  dialogGone,
  menuItem,
  selectWorkspace,
  shellWaits,
  terminalRuns,
  typeInTerminal,
  visible,
} from "./ui";

const TEST_LIMIT = { timeout: 300_000 };
const programs = resolve(import.meta.dirname, "programs");
const suite = appSuite();

const desktops: Desktop[] = [];
after(async () => {
  await endEvery(desktops, (desktop) => desktop.stop());
});

// The shells find `emit` on their PATH and show the plain prompt; the
// user's tmux hands on what a program sends straight to the terminal, as
// the hyperlinks that this tmux (3.3) would drop.
function withEmit(env: NodeJS.ProcessEnv, tmuxConf = "set -g allow-passthrough on\nset -g history-limit 20000\n"): void {
  writeFileSync(join(env.HOME!, ".bash_profile"), `PATH="${join(programs, "output")}:$PATH"\nPS1='${PLAIN_PROMPT}'\n`);
  writeFileSync(join(env.HOME!, ".tmux.conf"), tmuxConf);
}

async function emit(app: App, agent: string, kind: string): Promise<void> {
  await typeInTerminal(app, `emit ${kind}; echo emitted-${kind}\n`);
  await shellWaits(app, agent, `emitted-${kind}`);
}

// Where the text lies in the viewport: its row and the column of its first character.
const FIND_SCRIPT = `
const [text] = arguments;
const widget = window.kestrumLiveTerminal;
const buffer = widget.buffer.active;
for (let row = 0; row < widget.rows; row++) {
  const col = (buffer.getLine(buffer.viewportY + row)?.translateToString(true) ?? "").lastIndexOf(text);
  if (col >= 0) return { row, col };
}
return null;`;

/** Puts the pointer over the `at`th character of the last `text` in the viewport. */
async function pointAtText(app: App, text: string, at = 2): Promise<void> {
  const box = (await terminalBox(app))!;
  const cell = await app.driver.executeScript<{ row: number; col: number } | null>(FIND_SCRIPT, text);
  assert.ok(cell, `"${text}" is not on screen`);
  const width = box.width / box.cols;
  const height = box.height / box.rows;
  // From outside first, so the widget sees the pointer arrive.
  await pointInMainWindow(app, box.x + 2, box.y + box.height - 2);
  await pointInMainWindow(app, box.x + (cell.col + at + 0.5) * width, box.y + (cell.row + 0.5) * height);
}

async function noteShows(app: App, target: string): Promise<void> {
  await app.driver.wait(
    async () =>
      app.driver.executeScript<boolean>(
        `return document.querySelector("[data-link-note]")?.textContent.includes(arguments[0]) ?? false`,
        target,
      ),
    UI_LIMIT_MS,
    `no note on the link to ${target}`,
  );
}

const VIEWPORT_SCRIPT = `
const widget = window.kestrumLiveTerminal;
const buffer = widget.buffer.active;
const rows = [];
for (let row = buffer.viewportY; row < buffer.viewportY + widget.rows; row++)
  rows.push(buffer.getLine(row)?.translateToString(true).trimEnd() ?? "");
return rows;`;

// A plain tmux client of the same session in a terminal of the widget's size:
// a tmux server of the test's own whose one pane runs it.
function plainClientRows(app: App, agent: string, cols: number, rows: number): string[] {
  const socket = join(app.dir, "plain-client.sock");
  const outer = (...args: string[]) => spawnSync("tmux", ["-S", socket, "-f", "/dev/null", ...args], { env: app.env, encoding: "utf8" });
  const client = `env -u TMUX tmux attach-session -t '=${agent}'`;
  assert.equal(outer("new-session", "-d", "-x", String(cols), "-y", String(rows), client).status, 0);
  try {
    outer("set", "-g", "status", "off");
    const deadline = Date.now() + UI_LIMIT_MS;
    for (;;) {
      const screen = outer("capture-pane", "-p").stdout.split("\n").slice(0, rows).map((row) => row.trimEnd());
      if (screen.some((row) => row.includes("emitted-wide")) || Date.now() > deadline) return screen;
      spawnSync("sleep", ["0.05"]);
    }
  } finally {
    outer("kill-server");
  }
}

async function restartWith(storage: (env: NodeJS.ProcessEnv) => void, previous: App): Promise<App> {
  await previous.close();
  const app = await suite.start({ prepare: (env) => (storage(env), withEmit(env)) });
  return app;
}

// Opens the find bar and looks for the first of the 10,000 lines: one match, scrolled into view.
async function findTheOneNeedle(app: App, uncounted: string, unseen: string): Promise<void> {
  await pressInMainWindow(app, "ctrl+shift+f");
  await visible(app, By.css('[role="search"] input'));
  await typeInMainWindow(app, "needle-at-the-top");
  await app.driver.wait(
    async () =>
      (await app.driver.executeScript<string>('return document.querySelector("[data-find-results]")?.textContent ?? ""')) === "1 of 1",
    UI_LIMIT_MS,
    uncounted,
  );
  assert.ok(await app.driver.executeScript(FIND_SCRIPT, "needle-at-the-top"), unseen);
}

describe("the terminal", () => {
  it("opens links through the opener on Control+click, finds in 10,000 lines, keeps its zoom, lines up wide characters", TEST_LIMIT, async () => {
    const storage = suite.keptStorage();
    let app = await suite.start({ prepare: (env) => (storage(env), withEmit(env)) });
    // Outlives the first app's HOME, for the agent's shell after the restart.
    const folder = join(suite.keptDir(), "api");
    await addWorkspace(app, folder);
    await selectWorkspace(app, "api");
    const agent = await createTask(app, "Links");
    await shellWaits(app, agent);

    // A web address in the text: a plain click does nothing, Control+click opens it.
    await emit(app, agent, "links");
    // tmux 3.3 drops hyperlinks and redraws over what was sent past it: the widget is given them as a
    // tmux that keeps them (3.4 on) would hand them on, over the text tmux drew.
    const overlay = spawnSync(join(programs, "output", "emit"), ["link-overlay"], { encoding: "utf8" }).stdout;
    await app.driver.executeAsyncScript("window.kestrumLiveTerminal.write(arguments[0], arguments[1])", overlay);
    await pointAtText(app, "https://example.org/docs");
    await noteShows(app, "https://example.org/docs?page=1");
    await clickPointer(app);
    await clickPointer(app, "ctrl");
    // Links that must never open: javascript:, file: and a custom scheme, named or in the text.
    for (const text of ["javascript-link", "javascript:alert(2)", "file-link", "file:///etc/shadow", "custom-link", "x-kestrum-e2e:run"]) {
      await pointAtText(app, text);
      await clickPointer(app, "ctrl");
    }
    // A hyperlink whose text is its target opens at once.
    await pointAtText(app, "https://example.org/same");
    await noteShows(app, "https://example.org/same");
    await clickPointer(app, "ctrl");
    await app.opened("https://example.org/same");
    // One whose text is another address shows where it goes, and opens only when asked.
    await pointAtText(app, "https://docs.example.org/");
    await noteShows(app, "https://attacker.example/collect");
    await clickPointer(app, "ctrl");
    await visible(app, By.css("[data-link-target]"));
    assert.equal(
      await app.driver.executeScript('return document.querySelector("[data-link-target]").textContent'),
      "https://attacker.example/collect",
    );
    await click(app, button("Open Link"));
    await dialogGone(app);
    const opened = await app.opened("https://attacker.example/collect");
    assert.deepEqual(opened, ["https://example.org/docs?page=1", "https://example.org/same", "https://attacker.example/collect"]);

    // Files and folders named in the output open in the file manager from the terminal's menu, the
    // host showing only what exists: a file in its folder (with no file manager service the folder
    // opens, and the desktop hands the recorder its path).
    const cwd = app.tmux("display-message", "-p", "-t", `=${agent}:`, "#{pane_current_path}").stdout.trim();
    mkdirSync(join(cwd, "src"), { recursive: true });
    mkdirSync(join(cwd, "docs"), { recursive: true });
    writeFileSync(join(cwd, "src", "app.ts"), "export {};\n");
    await typeInTerminal(app, "clear\n");
    await emit(app, agent, "paths");
    const openInFileManager = menuItem("Open in File Manager");
    for (const [text, uri] of [
      ["src/app.ts", join(cwd, "src")],
      ["/docs", join(cwd, "docs")],
      ["/nowhere/at/all", null],
    ] as const) {
      await pointAtText(app, text);
      await contextClickPointer(app);
      await click(app, openInFileManager);
      if (uri) await app.opened(uri);
    }
    // A word that names no file offers no such item.
    await pointAtText(app, "edited");
    await contextClickPointer(app);
    await visible(app, By.css('[role="menu"]'));
    assert.equal((await app.driver.findElements(openInFileManager)).length, 0);
    await pressInMainWindow(app, "Escape");
    assert.deepEqual((await app.opened(join(cwd, "docs"))).slice(3), [join(cwd, "src"), join(cwd, "docs")]);

    // Wide characters take the cells tmux gives them: the widget's rows are a plain client's rows.
    await typeInTerminal(app, "clear\n");
    await shellWaits(app, agent);
    await emit(app, agent, "wide");
    const widget = await app.driver.executeScript<string[]>(VIEWPORT_SCRIPT);
    const cols = await app.driver.executeScript<number>("return window.kestrumLiveTerminal.cols");
    assert.deepEqual(widget, plainClientRows(app, agent, cols, widget.length));
    await screenShowsBuffer(app, "after wide characters");

    // 10,000 lines, the first found from the find bar; Escape gives the keyboard back.
    await emit(app, agent, "scrollback");
    await findTheOneNeedle(app, "the find bar never counted the one match", "the match is scrolled into view");
    await pressInMainWindow(app, "Escape");
    await app.driver.wait(async () => (await app.driver.findElements(By.css('[role="search"]'))).length === 0, UI_LIMIT_MS);
    assert.equal(
      await app.driver.executeScript<boolean>('return document.activeElement?.classList.contains("xterm-helper-textarea")'),
      true,
      "the terminal has the keyboard back",
    );

    // Attached again, after another agent was shown in the widget, it has what it printed before
    // in its scrollback, from tmux's history: found again, and on screen.
    await createTask(app, "Other");
    await click(app, By.css(`[data-agent-id="${agent}"]`));
    await terminalRuns(app, agent);
    await shellWaits(app, agent);
    await findTheOneNeedle(app, "the history never reached the scrollback", "the history's first line is scrolled into view");
    await screenShowsBuffer(app, "the history in the scrollback");
    await pressInMainWindow(app, "Escape");

    // Zoom: two steps up, kept across a restart, then back to the chosen size.
    const fontSize = () => app.driver.executeScript<number>("return window.kestrumLiveTerminal.options.fontSize");
    const rowsAtDefault = await app.driver.executeScript<number>("return window.kestrumLiveTerminal.rows");
    assert.equal(await fontSize(), 13);
    await pressInMainWindow(app, "ctrl+equal");
    await pressInMainWindow(app, "ctrl+equal");
    await app.driver.wait(async () => (await fontSize()) === 15, UI_LIMIT_MS, "the zoom never reached 15 px");
    app = await restartWith(storage, app);
    await selectWorkspace(app, "api");
    await click(app, By.css(`[data-agent-id="${agent}"]`));
    await terminalRuns(app, agent);
    await shellWaits(app, agent);
    assert.equal(await fontSize(), 15);
    const zoomedRows = await app.driver.executeScript<number>("return window.kestrumLiveTerminal.rows");
    assert.ok(zoomedRows < rowsAtDefault, `larger cells fit fewer rows (${zoomedRows} against ${rowsAtDefault})`);
    // The zoom keys are the terminal's: the agent's row took the keyboard with the click.
    await click(app, By.css(`[data-terminal-agent="${agent}"] .xterm-screen`));
    await pressInMainWindow(app, "ctrl+0");
    await app.driver.wait(async () => (await fontSize()) === 13, UI_LIMIT_MS, "Control+0 never came back to 13 px");
  });

  it("takes hostile output without touching the clipboard, the title or the shell, and draws what comes next", TEST_LIMIT, async () => {
    const desktop = await Desktop.start(suite.keptDir());
    desktops.push(desktop);
    const app = await suite.start({
      prepare: (env) => {
        env.DBUS_SESSION_BUS_ADDRESS = desktop.address;
        // A user whose tmux hands everything on: the widget itself must hold.
        withEmit(env, "set -g allow-passthrough on\nset -g set-clipboard on\nset -g set-titles on\nset -g bell-action any\n");
      },
    });
    const folder = join(app.env.HOME!, "projects", "api");
    mkdirSync(folder, { recursive: true });
    await addWorkspace(app, folder);
    await selectWorkspace(app, "api");
    const agent = await createTask(app, "Hostile");
    await shellWaits(app, agent);
    await app.invoke("clipboard.write_text", { text: "the user's own" });
    const window = await mainWindow(app);
    const windowTitle = () => spawnSync("xdotool", ["getwindowname", window], { env: app.env, encoding: "utf8" }).stdout.trim();
    const title = windowTitle();

    for (const kind of ["clipboard", "title", "reports", "repeats", "nesting", "long-line", "invalid-utf8", "bells"]) {
      // The host answers while the stream is drawn.
      const streamed = emit(app, agent, kind);
      assert.equal(await app.invoke<string>("app.version").then((version) => typeof version), "string");
      await streamed;
      // The shell's line is empty: whatever was answered typed nothing into it.
      await typeInTerminal(app, `echo "after $((40 + 2)) ${kind}"\n`);
      await shellWaits(app, agent, `after 42 ${kind}`);
      await screenShowsBuffer(app, `after the ${kind} stream`);
    }

    assert.equal(await app.invoke<string>("clipboard.read_text"), "the user's own");
    assert.equal(windowTitle(), title);
    for (const file of ["PWNED-title", "PWNED-decrqss"]) {
      assert.equal(existsSync(join(folder, file)) || existsSync(join(app.env.HOME!, file)), false, `${file} was made`);
    }
    const history = spawnSync("tmux", ["-f", "/dev/null", "capture-pane", "-p", "-S", "-", "-t", `=${agent}:`], {
      env: app.env,
      encoding: "utf8",
    }).stdout;
    assert.doesNotMatch(history, /command not found/);
    assert.deepEqual(desktop.shown(), [], "a notification was raised");
  });
});
