// Keystroke to echo in the live terminal widget: each key given to the
// widget is timed to its echo on the X screen and to the widget's render event.
import type { App } from "../e2e/harness";
import type { TerminalBox } from "../e2e/screenRows";
import type { Rect, ScreenWatch } from "./screenWatch";

export const KEYS = 200;
// Keys come at a fast typist's pace, not back to back: output that follows
// a write within the same frame waits for that frame by design.
export const KEY_PAUSE_MS = 50;

// One key: the page gives it to the widget and answers, as epoch times, when
// it did and when the widget rendered the cell (row, col) holding `chars`.
const KEY_SCRIPT = `
const [key, row, col, chars, done] = arguments;
const widget = window.kestrumLiveTerminal;
const epoch = (at) => performance.timeOrigin + at;
const rendered = new Promise((resolve) => {
  const listener = widget.onRender(({ start, end }) => {
    const buffer = widget.buffer.active;
    const shown = row - buffer.viewportY;
    // An erased cell may come back as a space or as nothing, as the terminal program draws it.
    if (shown < start || shown > end || (buffer.getLine(row)?.getCell(col)?.getChars() ?? "").trim() !== chars) return;
    listener.dispose();
    resolve(performance.now());
  });
});
const given = performance.now();
widget.input(key, true);
rendered.then((at) => done({ given: epoch(given), rendered: epoch(at) }), (error) => done(String(error)));`;

interface KeyTimes {
  given: number;
  rendered: number;
}

export const CURSOR_SCRIPT = `
const buffer = window.kestrumLiveTerminal.buffer.active;
return { row: buffer.baseY + buffer.cursorY, shown: buffer.baseY + buffer.cursorY - buffer.viewportY, col: buffer.cursorX };`;

// The cell (shown row, col) of the terminal in its window's pixels.
export function cellRect(box: TerminalBox, shown: number, col: number): Rect {
  const width = box.width / box.cols;
  const height = box.height / box.rows;
  return {
    x: Math.floor(box.x + col * width),
    y: Math.floor(box.y + shown * height),
    width: Math.ceil(width),
    height: Math.ceil(height),
  };
}

// Gives `key` and times it to the screen and to the widget's render event.
async function timedKey(app: App, watch: ScreenWatch, rect: Rect, key: string, cell: { row: number; col: number }, chars: string) {
  const { changed } = await watch.firstChange(rect);
  const times = await app.driver.executeAsyncScript<KeyTimes | string>(KEY_SCRIPT, key, cell.row, cell.col, chars);
  if (typeof times === "string") throw new Error(`page keystroke failed: ${times}`);
  return { screen: (await changed) - times.given, widget: times.rendered - times.given };
}

// Each key waits for the previous one to be erased again, so every echo
// lands in the same cell; a sample ends when the echo is on screen.
export async function keystrokes(app: App, watch: ScreenWatch, box: TerminalBox) {
  const screen: number[] = [];
  const widget: number[] = [];
  for (let i = 0; i < KEYS; i++) {
    const cell = await app.driver.executeScript<{ row: number; shown: number; col: number }>(CURSOR_SCRIPT);
    const rect = cellRect(box, cell.shown, cell.col);
    const echo = await timedKey(app, watch, rect, "x", cell, "x");
    screen.push(echo.screen);
    widget.push(echo.widget);
    await timedKey(app, watch, rect, "\x7f", cell, "");
    await new Promise((next) => setTimeout(next, KEY_PAUSE_MS));
  }
  return { screen, widget };
}
