// Answers the app's native GTK windows (the folder chooser, message dialogs)
// the way a user would: with the pointer and the keyboard, through xdotool.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import type { App } from "./harness";

const run = promisify(execFile);

// Guards against a hang, never a measure of speed.
const WINDOW_LIMIT_MS = 30_000;

function xdotool(app: App, ...args: string[]): Promise<string> {
  return run("xdotool", args, { env: app.env, encoding: "utf8", timeout: WINDOW_LIMIT_MS }).then(({ stdout }) =>
    stdout.trim(),
  );
}

/** The window whose title is exactly `title`, once it is mapped and has the focus. */
export async function focusWindow(app: App, title: string): Promise<string> {
  const found = await xdotool(app, "search", "--sync", "--onlyvisible", "--name", `^${title}$`);
  const window = found.split("\n")[0]!;
  await xdotool(app, "windowfocus", "--sync", window);
  return window;
}

/** The X window id of the app's main window, once it is mapped. */
export async function mainWindow(app: App): Promise<string> {
  return (await xdotool(app, "search", "--sync", "--onlyvisible", "--classname", "kestrum")).split("\n")[0]!;
}

/** Presses `keys` (xdotool's names, such as "ctrl+q") in the app's main window. */
export async function pressInMainWindow(app: App, keys: string): Promise<void> {
  const window = await mainWindow(app);
  await xdotool(app, "windowfocus", "--sync", window);
  await xdotool(app, "key", "--clearmodifiers", keys);
}

/** Resolves once no visible window has the title `title`. */
export async function windowGone(app: App, title: string): Promise<void> {
  const deadline = Date.now() + WINDOW_LIMIT_MS;
  while (Date.now() < deadline) {
    try {
      await xdotool(app, "search", "--onlyvisible", "--name", `^${title}$`);
    } catch {
      return; // xdotool fails when nothing matches
    }
    await new Promise((next) => setTimeout(next, 50));
  }
  throw new Error(`the window "${title}" stayed open`);
}

/**
 * Picks `folder` in the open folder chooser titled `title`: a click on Home
 * in its sidebar (so it lists a folder rather than recent files), then the
 * path typed into its location field with a trailing slash, which leaves
 * the field nothing to complete, and Enter.
 */
export async function chooseFolder(app: App, title: string, folder: string): Promise<void> {
  const window = await focusWindow(app, title);
  await xdotool(app, "mousemove", "--window", window, "60", "58", "click", "1");
  await xdotool(app, "key", "ctrl+l");
  await xdotool(app, "type", "--delay", "10", `${folder}/`);
  await xdotool(app, "key", "Return");
  await windowGone(app, title);
}

/** Presses `keys` in turn (xdotool's names) in the open window titled `title`, which they close. */
export async function pressKeysIn(app: App, title: string, ...keys: string[]): Promise<void> {
  await focusWindow(app, title);
  await xdotool(app, "key", ...keys);
  await windowGone(app, title);
}

function pressKeyIn(app: App, title: string, key: string): Promise<void> {
  return pressKeysIn(app, title, key);
}

/** Presses Enter in the open window titled `title`: its default button. */
export function pressEnterIn(app: App, title: string): Promise<void> {
  return pressKeyIn(app, title, "Return");
}

/** Presses Escape in the open window titled `title`: a question's Cancel. */
export function pressEscapeIn(app: App, title: string): Promise<void> {
  return pressKeyIn(app, title, "Escape");
}

/** Moves the pointer to (`x`, `y`) of the app's main window, as a user's mouse does. */
export async function pointInMainWindow(app: App, x: number, y: number): Promise<void> {
  await xdotool(app, "mousemove", "--window", await mainWindow(app), String(Math.round(x)), String(Math.round(y)));
}

/** Clicks the primary button where the pointer is, holding `modifier` (xdotool's name, such as "ctrl") if given. */
export async function clickPointer(app: App, modifier?: string): Promise<void> {
  if (modifier) await xdotool(app, "keydown", modifier, "click", "1", "keyup", modifier);
  else await xdotool(app, "click", "1");
}

/** Types `text` into whatever has the keyboard in the app's main window. */
export async function typeInMainWindow(app: App, text: string): Promise<void> {
  await xdotool(app, "type", "--delay", "10", text);
}

/** Presses the primary button at (`x`, `y`) of the app's main window, and holds it. */
export async function pressPointerAt(app: App, x: number, y: number): Promise<void> {
  await xdotool(app, "mousemove", "--window", await mainWindow(app), String(Math.round(x)), String(Math.round(y)), "mousedown", "1");
}

/** Lets go of the primary button where the pointer is. */
export async function releasePointer(app: App): Promise<void> {
  await xdotool(app, "mouseup", "1");
}
