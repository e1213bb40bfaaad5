// Runs the real app under Xvfb, driven by WebKitWebDriver through
// selenium-webdriver. Every app gets fresh HOME, XDG and tmux folders, and
// every process started here is ended by `close`.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  watch,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { Builder, error as webDriverError, type WebDriver } from "selenium-webdriver";
import { mainWindow } from "./nativeWindows";

const root = resolve(import.meta.dirname, "..");
export const appBinary = process.env.KESTRUM_E2E_BINARY ?? join(root, "build/automation/kestrum");
const launcher = join(root, "e2e/launch-app.sh");
const recorder = join(root, "e2e/record-open.sh");
const openedSchemes = ["http", "https", "mailto", "tel", "file"];

// Guards against a hang, never a measure of speed.
const STARTUP_LIMIT_MS = 60_000;

// A shell that was just hung up on may still be writing its history into
// HOME; removal is tried again until the folder stays empty.
export async function removeFolder(dir: string): Promise<void> {
  const deadline = Date.now() + STARTUP_LIMIT_MS;
  for (;;) {
    try {
      rmSync(dir, { recursive: true, force: true });
      return;
    } catch (error) {
      if (Date.now() > deadline) throw error;
      await new Promise((next) => setTimeout(next, 50));
    }
  }
}

// Ends every one even when some fail, then reports the first failure: one
// ending that throws must not leave the rest running past the suite.
export async function endEvery<T>(items: T[], end: (item: T) => Promise<void>): Promise<void> {
  const failures: unknown[] = [];
  for (const item of items.splice(0)) {
    try {
      await end(item);
    } catch (error) {
      failures.push(error);
    }
  }
  if (failures.length > 0) throw failures[0];
}

export interface Display {
  name: string;
  stop(): Promise<void>;
}

function exited(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((done) => child.once("exit", () => done()));
}

async function stopProcess(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill("SIGTERM");
  await exited(child);
}

// Xvfb picks a free display itself and writes its number to fd 3.
export async function startDisplay(): Promise<Display> {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1600x1000x24"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  const name = await new Promise<string>((done, fail) => {
    let text = "";
    let errors = "";
    xvfb.stderr!.on("data", (chunk) => (errors += chunk));
    xvfb.stdio[3]!.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) done(`:${text.trim()}`);
    });
    xvfb.once("exit", (code) => fail(new Error(`Xvfb exited with ${code}: ${errors}`)));
  });
  return { name, stop: () => stopProcess(xvfb) };
}

export function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => done(typeof address === "object" && address ? address.port : 0));
    });
  });
}

async function waitForDriver(port: number, driver: ChildProcess): Promise<void> {
  const deadline = Date.now() + STARTUP_LIMIT_MS;
  while (Date.now() < deadline) {
    if (driver.exitCode !== null) throw new Error("WebKitWebDriver exited");
    try {
      const status = await fetch(`http://127.0.0.1:${port}/status`);
      if (status.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((next) => setTimeout(next, 50));
  }
  throw new Error("WebKitWebDriver did not start");
}

// Waits, without polling, until a check of the folder's files holds.
function folderHolds(dir: string, check: () => boolean): Promise<void> {
  return new Promise((done) => {
    const watcher = watch(dir, () => {
      if (check()) {
        watcher.close();
        done();
      }
    });
    if (check()) {
      watcher.close();
      done();
    }
  });
}

// The desktop's default application for web, mail, phone and file URIs, and
// its software installer for Debian packages, is a recorder, so nothing real
// is ever launched and tests can see what was opened.
function installRecorder(env: NodeJS.ProcessEnv) {
  const applications = join(env.XDG_DATA_HOME!, "applications");
  mkdirSync(applications, { recursive: true });
  const types = openedSchemes.map((scheme) => `x-scheme-handler/${scheme}`).concat("inode/directory", "text/plain", "application/vnd.debian.binary-package");
  writeFileSync(
    join(applications, "kestrum-e2e-recorder.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\nMimeType=${types.join(";")};\nNoDisplay=true\n`,
  );
  writeFileSync(
    join(env.XDG_CONFIG_HOME!, "mimeapps.list"),
    `[Default Applications]\n${types.map((type) => `${type}=kestrum-e2e-recorder.desktop`).join("\n")}\n`,
  );
}

// Live (not zombie) processes of a process group.
function groupMembers(group: number): number[] {
  const members: number[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      // pid (comm) state ppid pgrp …; comm may hold spaces and parentheses.
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const [state, , pgrp] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(pgrp) === group && state !== "Z") members.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return members;
}

// A new folder with empty HOME, XDG and tmux folders in it, for one program's run.
export function freshFolders(prefix: string) {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  const folders = {
    HOME: join(dir, "home"),
    XDG_CONFIG_HOME: join(dir, "xdg/config"),
    XDG_DATA_HOME: join(dir, "xdg/data"),
    XDG_CACHE_HOME: join(dir, "xdg/cache"),
    XDG_STATE_HOME: join(dir, "xdg/state"),
    XDG_RUNTIME_DIR: join(dir, "xdg/runtime"),
    TMUX_TMPDIR: join(dir, "tmux"),
  };
  for (const folder of Object.values(folders)) mkdirSync(folder, { recursive: true, mode: 0o700 });
  return { dir, folders };
}

export type CallResult = { resolved: unknown } | { rejected: unknown } | { refused: string };

// Posts one call the way the interface does and reports how it ended:
// resolved or rejected by the host, or refused by the bridge.
const CALL_SCRIPT = `
const [cmd, args, done] = arguments;
window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd, args })).then(
  (raw) => {
    const answer = typeof raw === "string" ? JSON.parse(raw) : raw;
    done("err" in answer ? { rejected: answer.err } : { resolved: answer.ok });
  },
  (error) => done({ refused: String(error) }),
);`;

export interface AppOptions {
  display: Display;
  // Runs with the app's environment before the app starts.
  prepare?: (env: NodeJS.ProcessEnv) => void;
  // Off: the app comes up as on a first start, with onboarding over it.
  // On (the default): onboarding counts as done, so the main window is usable.
  onboarded?: boolean;
}

export class App {
  private closed = false;
  private refusalsTaken = 0;

  private constructor(
    readonly driver: WebDriver,
    readonly dir: string,
    readonly env: NodeJS.ProcessEnv,
    private readonly webDriver: ChildProcess,
  ) {}

  static async start({ display, prepare, onboarded = true }: AppOptions): Promise<App> {
    const { dir, folders } = freshFolders("kestrum-e2e-");
    const env: NodeJS.ProcessEnv = {
      PATH: process.env.PATH,
      LANG: "C.UTF-8",
      SHELL: "/bin/bash",
      DISPLAY: display.name,
      ...folders,
      // No session bus: nothing on the desktop hears from a test.
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(dir, "no-bus")}`,
      KESTRUM_E2E_APP: appBinary,
      KESTRUM_E2E_DIR: dir,
      KESTRUM_E2E_DIALOG_LOG: join(dir, "dialogs"),
    };
    installRecorder(env);
    prepare?.(env);

    const port = await freePort();
    const webDriver = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: "ignore" });
    try {
      await waitForDriver(port, webDriver);
      const driver = await new Builder()
        .usingServer(`http://127.0.0.1:${port}`)
        .withCapabilities({
          browserName: "kestrum",
          "webkitgtk:browserOptions": { binary: launcher, args: [] },
        })
        .build();
      askStaleSearchesAgain(driver);
      await driver.manage().setTimeouts({ script: STARTUP_LIMIT_MS });
      const app = new App(driver, dir, env, webDriver);
      await app.waitForInterface();
      if (onboarded) await app.skipOnboarding();
      return app;
    } catch (error) {
      // Everything the start left behind goes, and the start's own error is the one reported.
      await stopProcess(webDriver);
      await App.killApp(dir);
      await endTmuxServer(env);
      await removeFolder(dir);
      throw error;
    }
  }

  // The document is up, its script has rendered into #root, and the picture
  // of the first screen drawn before it (ui/first-screen.js) is gone.
  async waitForInterface(): Promise<void> {
    const state = () =>
      this.driver.executeScript<Record<string, unknown>>(
        `return { readyState: document.readyState, title: document.title,
                  rendered: (document.getElementById("root")?.childElementCount ?? 0) > 0,
                  picture: document.getElementById("first-screen") !== null };`,
      );
    const ready = (page: Record<string, unknown>) =>
      page.readyState === "complete" && String(page.title).startsWith("Kestrum") && page.rendered === true && page.picture === false;
    try {
      await this.driver.wait(async () => ready(await state()), STARTUP_LIMIT_MS);
    } catch (error) {
      // A start that never becomes usable is rare and seen only in CI: say where it stood.
      const page = await state().catch((reason) => `no answer: ${reason}`);
      const log = join(this.dir, "app.log");
      const tail = existsSync(log) ? readFileSync(log, "utf8").split("\n").slice(-40).join("\n") : "";
      throw new Error(`the interface did not come up: ${JSON.stringify(page)}\napp.log:\n${tail}`, { cause: error });
    }
  }

  // Stores the flag a finished onboarding leaves and starts the document
  // again, unless an earlier run of the same storage stored it already.
  private async skipOnboarding(): Promise<void> {
    const stored = await this.driver.executeScript<boolean>(
      `if (localStorage.getItem("onboarding-completed") === "true") return true;
       localStorage.setItem("onboarding-completed", "true");
       return false;`,
    );
    if (stored) return;
    await this.driver.navigate().refresh();
    await this.waitForInterface();
  }

  // The window as it is on the X screen, once two frames have been drawn
  // since the last change. Read from the display rather than from WebKit:
  // that is what the user sees, and WebKit's own snapshot never answers
  // when frames reach the window by X11's path.
  async screenshot(): Promise<Buffer> {
    await this.driver.executeAsyncScript(
      "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));",
    );
    const shot = spawnSync("import", ["-window", await mainWindow(this), "png:-"], { env: this.env, maxBuffer: 64 << 20 });
    if (shot.status !== 0) throw new Error(`import could not read the window: ${shot.stderr}`);
    return shot.stdout;
  }

  call(cmd: string, args: Record<string, unknown> = {}): Promise<CallResult> {
    return this.driver.executeAsyncScript<CallResult>(CALL_SCRIPT, cmd, args);
  }

  // The result of a call that must succeed. A call that ends the app goes
  // through `post` instead: WebDriver may lose an answer the app exits after.
  async invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    const result = await this.call(cmd, args);
    if (!("resolved" in result)) throw new Error(`${cmd} failed: ${JSON.stringify(result)}`);
    return result.resolved as T;
  }

  // Posts a call that ends the app, without waiting for an answer that may
  // not outlive the window; the app's exit status tells what happened.
  async post(cmd: string, args: Record<string, unknown> = {}): Promise<void> {
    try {
      await this.driver.executeScript(
        `const [cmd, args] = arguments;
         setTimeout(() => window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd, args })));`,
        cmd,
        args,
      );
    } catch {
      // the session may end with the app
    }
  }

  tmux(...args: string[]) {
    return tmuxIn(this.env, ...args);
  }

  // The app's exit status, once it has exited.
  async exitStatus(): Promise<number> {
    const status = join(this.dir, "app.status");
    await folderHolds(this.dir, () => existsSync(status));
    return Number(readFileSync(status, "utf8").trim());
  }

  // Every URI handed to the desktop so far, once `uri` is among them `times` times.
  async opened(uri: string, times = 1): Promise<string[]> {
    const log = join(this.dir, "opened");
    const lines = () => (existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : []);
    await folderHolds(this.dir, () => lines().filter((line) => line === uri).length >= times);
    return lines();
  }

  // Every native question shown so far, once there are at least `count`.
  async dialogs(count: number): Promise<{ title: string; message: string }[]> {
    const log = join(this.dir, "dialogs");
    const lines = () => (existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : []);
    await folderHolds(this.dir, () => lines().length >= count);
    return lines().map((line) => JSON.parse(line));
  }

  // What the page's content security policy refused since the last call, from
  // the console lines in app.log. `close` fails on any no test took.
  takePolicyRefusals(): string[] {
    const log = join(this.dir, "app.log");
    const text = existsSync(log) ? readFileSync(log, "utf8") : "";
    const refusals = text.split("\n").filter((line) => line.includes("SECURITY ERROR") && line.includes("Content Security Policy"));
    const taken = refusals.slice(this.refusalsTaken);
    this.refusalsTaken = refusals.length;
    return taken;
  }

  // Ends the app and its web processes (its process group) and waits until
  // none of them runs any more.
  private static async killApp(dir: string): Promise<void> {
    const pidFile = join(dir, "app.pid");
    if (!existsSync(pidFile)) return;
    const group = Number(readFileSync(pidFile, "utf8"));
    const members = () => groupMembers(group);
    if (members().length === 0) return;
    try {
      process.kill(-group, "SIGKILL");
    } catch {
      // ended meanwhile
    }
    const deadline = Date.now() + STARTUP_LIMIT_MS;
    while (members().length > 0 && Date.now() < deadline) await new Promise((next) => setTimeout(next, 20));
  }

  // `keepTmuxServer` leaves the agents running for a later app that is given
  // the same TMUX_TMPDIR; the test then ends that server itself.
  async close({ keepTmuxServer = false } = {}): Promise<void> {
    if (this.closed) return;
    this.closed = true;
    try {
      await this.driver.quit();
    } catch {
      // the app may have exited already
    }
    await stopProcess(this.webDriver);
    await App.killApp(this.dir);
    const refusals = this.takePolicyRefusals();
    if (!keepTmuxServer) await endTmuxServer(this.env);
    await removeFolder(this.dir);
    // A refusal no test provoked is a part of the app that the policy broke.
    if (refusals.length > 0) throw new Error(`the content security policy refused:\n${refusals.join("\n")}`);
  }
}

function tmuxIn(env: NodeJS.ProcessEnv, ...args: string[]) {
  return spawnSync("tmux", ["-f", "/dev/null", ...args], { env, encoding: "utf8" });
}

// Ends the tmux server of that environment, if one runs, and waits until it
// is gone; the shells it hangs up on go with it.
export async function endTmuxServer(env: NodeJS.ProcessEnv): Promise<void> {
  const server = Number(tmuxIn(env, "display-message", "-p", "#{pid}").stdout.trim());
  tmuxIn(env, "kill-server");
  if (!server) return;
  const deadline = Date.now() + STARTUP_LIMIT_MS;
  while (existsSync(`/proc/${server}`) && Date.now() < deadline) await new Promise((next) => setTimeout(next, 20));
}

// WebKitWebDriver fails a search of the whole document with a stale element
// when a node it found leaves the document while its handle is being made (a
// list re-rendering under a wait); asked again, the search sees the new list.
function askStaleSearchesAgain(driver: WebDriver): void {
  const search = driver.findElements.bind(driver);
  driver.findElements = async (locator) => {
    for (let attempt = 1; ; attempt++) {
      try {
        return await search(locator);
      } catch (error) {
        if (!(error instanceof webDriverError.StaleElementReferenceError) || attempt === 5) throw error;
      }
    }
  };
}
