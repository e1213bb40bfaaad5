import { Terminal } from "@xterm/xterm";
import { expect, test } from "vitest";
import { keepNormalScreen } from "./scrollback";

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
