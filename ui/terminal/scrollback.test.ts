import { Terminal } from "@xterm/xterm";
import { describe, expect, test } from "vitest";
import { historyText, keepNormalScreen } from "./scrollback";

test("tmux's switch to the alternate screen leaves the widget on the normal one, with its scrollback", async () => {
  const widget = new Terminal({ allowProposedApi: true, rows: 5, scrollback: 100 });
  keepNormalScreen(widget);
  const write = (text: string) => new Promise<void>((done) => widget.write(text, done));
  await write("\x1b[?1049h\x1b[?1h");
  expect(widget.buffer.active.type).toBe("normal");
  expect(widget.modes.applicationCursorKeysMode).toBe(true);
  await write(Array.from({ length: 20 }, (_, i) => `line ${i}`).join("\r\n"));
  expect(widget.buffer.active.length).toBe(20);
  await write("\x1b[?1049l");
  expect(widget.buffer.active.getLine(0)?.translateToString(true)).toBe("line 0");
  widget.dispose();
});

test("a scroll of the whole screen keeps the lines it scrolls off, as tmux scrolls", async () => {
  const widget = new Terminal({ allowProposedApi: true, rows: 3, scrollback: 100 });
  keepNormalScreen(widget);
  const write = (text: string) => new Promise<void>((done) => widget.write(text, done));
  await write("one\r\ntwo\r\nthree\x1b[2S");
  const buffer = widget.buffer.active;
  expect(buffer.length).toBe(5);
  expect(buffer.getLine(0)?.translateToString(true)).toBe("one");
  expect(buffer.getLine(buffer.baseY)?.translateToString(true)).toBe("three");
  // Within a scroll region the lines go, as in any terminal.
  await write("\x1b[2;3r\x1b[S");
  expect(buffer.length).toBe(5);
  widget.dispose();
});

describe("the history of a pane", () => {
  test.each([
    ["fewer lines than the screen", 3],
    ["as many as the screen", 5],
    ["more than the screen", 12],
  ])("with %s goes whole into scrollback, above what tmux then draws", async (_, count) => {
    const widget = new Terminal({ allowProposedApi: true, rows: 5, cols: 20, scrollback: 100 });
    keepNormalScreen(widget);
    const write = (text: string) => new Promise<void>((done) => widget.write(text, done));
    const history = Array.from({ length: count }, (_, i) => `\x1b[31mold ${i}`);
    await write(historyText(history, widget.rows));
    // As tmux attaches: the alternate screen, cleared, and the pane's screen drawn.
    await write("\x1b[?1049h\x1b[H\x1b[2Jon screen");
    const buffer = widget.buffer.active;
    const lines = Array.from({ length: buffer.length }, (_, row) => buffer.getLine(row)?.translateToString(true) ?? "");
    expect(lines.slice(0, buffer.baseY)).toEqual(history.map((_, i) => `old ${i}`));
    expect(lines.slice(buffer.baseY)).toEqual(["on screen", "", "", "", ""]);
    // The colours of the history end with it.
    expect(buffer.getLine(buffer.baseY)?.getCell(0)?.isFgDefault()).toBe(true);
    widget.dispose();
  });

  test("that is empty writes nothing", () => {
    expect(historyText([], 5)).toBe("");
  });
});
