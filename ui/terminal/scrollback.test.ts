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
