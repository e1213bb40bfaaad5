// The engine's own floor: the bare WebKitGTK window of bench/bare_window.cpp,
// started through the app's launcher with an environment like the app's, so
// both start the same way in the same run.
import { spawn } from "node:child_process";
import { existsSync, readFileSync, rmSync } from "node:fs";
import { join, resolve } from "node:path";
import { freshFolders, type App, type Display } from "../e2e/harness";
import { groupMembers, memoryOf } from "./memory";

const root = resolve(import.meta.dirname, "..");
const program = join(process.env.KESTRUM_BENCH_BUILD ?? join(root, "build"), "bench_bare_window");
const launcher = join(root, "e2e/launch-app.sh");
// Guards against a hang, never a measure of speed.
const STARTUP_LIMIT_MS = 60_000;

// Where the machine has no GPU render node the app hands frames to the window
// by X11's own path (src/platform/gtk/web_renderer.cpp). The engine's floor
// for the app is then a bare window that does the same: its default choice
// costs memory and time the app does not spend.
const X11_FRAMES = { WEBKIT_DISABLE_DMABUF_RENDERER: "1" };

/** The engine settings the app started its web process with, for a bare window started the same way. */
export function rendererSettingsOf(app: App): Record<string, string> {
  const group = Number(readFileSync(join(app.dir, "app.pid"), "utf8"));
  const web = groupMembers(group).find(({ program }) => program.startsWith("WebKitWebProces"));
  if (!web) throw new Error("the app has no web process");
  const environment = readFileSync(`/proc/${web.pid}/environ`, "utf8").split("\0");
  return environment.includes("WEBKIT_DISABLE_DMABUF_RENDERER=1") ? X11_FRAMES : {};
}

/** What a bare window started with `settings` is called in a benchmark's figures. */
export function describeSettings(settings: Record<string, string>): string {
  return Object.keys(settings).length > 0 ? "with X11 frames, as the app" : "with the engine's own renderer, as the app";
}

export interface BareWindow {
  /** From the launcher starting the process to the page's message arriving. */
  startupMs: number;
  /** PSS and RSS (KiB) of the window and its web processes, after `restMs`. */
  memory(restMs: number): Promise<ReturnType<typeof memoryOf>>;
  close(): Promise<void>;
}

/** `env` adds to the environment, for a reference with one of the app's engine settings. */
export async function startBareWindow(display: Display, env: Record<string, string> = {}): Promise<BareWindow> {
  const { dir, folders } = freshFolders("kestrum-bench-bare-");
  const child = spawn(launcher, [], {
    env: {
      PATH: process.env.PATH,
      LANG: "C.UTF-8",
      DISPLAY: display.name,
      ...folders,
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(dir, "no-bus")}`,
      KESTRUM_E2E_APP: program,
      KESTRUM_E2E_DIR: dir,
      ...env,
    },
    stdio: "ignore",
  });
  // The launcher writes what the window prints to app.log.
  const log = join(dir, "app.log");
  let exited: number | null | undefined;
  child.once("exit", (code) => (exited = code));
  const deadline = Date.now() + STARTUP_LIMIT_MS;
  let messageNs: bigint | undefined;
  while (messageNs === undefined) {
    const line = existsSync(log) ? /^message (\d+)$/m.exec(readFileSync(log, "utf8")) : null;
    if (line) messageNs = BigInt(line[1]!);
    else if (exited !== undefined) throw new Error(`the bare window's launcher exited with ${exited}`);
    else if (Date.now() > deadline) throw new Error("the bare window never posted its message");
    else await new Promise((next) => setTimeout(next, 10));
  }
  const startedNs = BigInt(readFileSync(join(dir, "app.started"), "utf8").trim());
  const group = Number(readFileSync(join(dir, "app.pid"), "utf8"));
  return {
    startupMs: Number(messageNs - startedNs) / 1e6,
    async memory(restMs) {
      await new Promise((next) => setTimeout(next, restMs));
      return memoryOf(group);
    },
    async close() {
      const ended = new Promise((done) => child.once("exit", done));
      // The launcher passes the signal on to the window's process group.
      child.kill("SIGTERM");
      await ended;
      rmSync(dir, { recursive: true, force: true, maxRetries: 5 });
    },
  };
}
