// Reads the terminal the way a user sees it: the rows of its box on the X
// screen that hold any ink, against the rows of the widget's buffer that hold
// text. A buffer that is right while the screen is stale shows here.
import { spawnSync } from "node:child_process";
import type { App } from "./harness";
import { mainWindow } from "./nativeWindows";
import { UI_LIMIT_MS } from "./ui";

export interface TerminalRows {
  /** Rows of the viewport whose text is not blank, from the widget's buffer. */
  buffer: number[];
  /** Rows whose band in the window's pixels holds ink on the background. */
  screen: number[];
}

// Where the widget's screen lies in the page, its row count and its
// background, with the viewport's non-blank rows.
const LAYOUT_SCRIPT = `
const widget = window.kestrumLiveTerminal;
const screen = widget?.element?.querySelector(".xterm-screen");
if (!screen) return null;
const box = screen.getBoundingClientRect();
const buffer = widget.buffer.active;
const rows = [];
for (let row = 0; row < widget.rows; row++)
  if (buffer.getLine(buffer.viewportY + row)?.translateToString(true).trim()) rows.push(row);
return {
  left: box.left, top: box.top, width: box.width, height: box.height,
  rows: widget.rows, cols: widget.cols, text: rows,
  innerWidth: window.innerWidth, innerHeight: window.innerHeight,
  background: widget.options.theme.background,
};`;

interface Layout {
  left: number;
  top: number;
  width: number;
  height: number;
  rows: number;
  cols: number;
  text: number[];
  innerWidth: number;
  innerHeight: number;
  background: string;
}

function rgbOf(hex: string): [number, number, number] {
  const value = Number.parseInt(hex.replace("#", ""), 16);
  return [(value >> 16) & 255, (value >> 8) & 255, value & 255];
}

function windowSize(app: App, window: string): { width: number; height: number } {
  const info = spawnSync("xwininfo", ["-id", window], { env: app.env, encoding: "utf8" });
  const number = (label: string) => Number(new RegExp(`${label}:\\s+(\\d+)`).exec(info.stdout)?.[1]);
  return { width: number("Width"), height: number("Height") };
}

/** The terminal's screen on the X screen: its window, its box in the window's pixels and its grid. */
export interface TerminalBox {
  window: string;
  x: number;
  y: number;
  width: number;
  height: number;
  rows: number;
  cols: number;
  /** Where the page's origin lies in the window. */
  pageOffsetX: number;
  pageOffsetY: number;
}

/** The app's main window and where the page's origin lies in it. */
export async function pageInWindow(app: App): Promise<{ window: string; pageOffsetX: number; pageOffsetY: number }> {
  const window = await mainWindow(app);
  const inner = await app.driver.executeScript<{ width: number; height: number }>(
    "return { width: window.innerWidth, height: window.innerHeight }",
  );
  // The web view fills the window below anything the toolkit draws above it.
  const size = windowSize(app, window);
  return { window, pageOffsetX: size.width - inner.width, pageOffsetY: size.height - inner.height };
}

async function layoutOnScreen(app: App): Promise<{ box: TerminalBox; layout: Layout } | null> {
  const layout = await app.driver.executeScript<Layout | null>(LAYOUT_SCRIPT);
  if (!layout) return null;
  const window = await mainWindow(app);
  // The web view fills the window below anything the toolkit draws above it.
  const size = windowSize(app, window);
  const pageOffsetX = size.width - layout.innerWidth;
  const pageOffsetY = size.height - layout.innerHeight;
  const box = {
    window,
    x: Math.round(pageOffsetX + layout.left),
    y: Math.round(pageOffsetY + layout.top),
    width: Math.floor(layout.width),
    height: Math.floor(layout.height),
    rows: layout.rows,
    cols: layout.cols,
    pageOffsetX,
    pageOffsetY,
  };
  return { box, layout };
}

/** Where the terminal on screen lies in its window, or null when none shows. */
export async function terminalBox(app: App): Promise<TerminalBox | null> {
  return (await layoutOnScreen(app))?.box ?? null;
}

/** The buffer's text rows and the screen's inked rows of the terminal on screen, or null when none shows. */
export async function terminalRows(app: App): Promise<TerminalRows | null> {
  const found = await layoutOnScreen(app);
  if (!found) return null;
  const { box, layout } = found;
  const { width, height } = box;
  const shot = spawnSync(
    "import",
    ["-window", box.window, "-crop", `${width}x${height}+${box.x}+${box.y}`, "-depth", "8", "rgb:-"],
    { env: app.env, maxBuffer: 64 << 20 },
  );
  if (shot.status !== 0) throw new Error(`import could not read the window: ${shot.stderr}`);
  const pixels = shot.stdout;
  const [r, g, b] = rgbOf(layout.background);
  const rowHeight = height / box.rows;
  const screen: number[] = [];
  for (let row = 0; row < box.rows; row++) {
    // The band's middle: glyphs of the rows above and below never reach it.
    const from = Math.floor(row * rowHeight + rowHeight * 0.2);
    const to = Math.floor((row + 1) * rowHeight - rowHeight * 0.2);
    let inked = false;
    for (let py = from; py < to && !inked; py++) {
      for (let px = 0; px < width; px++) {
        const at = (py * width + px) * 3;
        if (Math.abs(pixels[at] - r) + Math.abs(pixels[at + 1] - g) + Math.abs(pixels[at + 2] - b) > 96) {
          inked = true;
          break;
        }
      }
    }
    if (inked) screen.push(row);
  }
  return { buffer: layout.text, screen };
}

/** Resolves once the screen shows every text row of the buffer; fails, naming both, if it never does. */
export async function screenShowsBuffer(app: App, when: string, limitMs = UI_LIMIT_MS): Promise<void> {
  let last: TerminalRows | null = null;
  const matches = async () => {
    last = await terminalRows(app);
    return last !== null && last.buffer.length > 0 && last.screen.join() === last.buffer.join();
  };
  try {
    await app.driver.wait(matches, limitMs);
  } catch {
    throw new Error(`${when}: the screen's inked rows ${JSON.stringify(last)} never matched the buffer's text rows`);
  }
}
