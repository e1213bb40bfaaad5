import { describe, expect, test } from "vitest";
import { screenEmulator } from "./emulator";

const COLS = 40;
const ROWS = 6;

async function screenAfter(output: string) {
  const emulator = screenEmulator(COLS, ROWS);
  await new Promise<void>((done) => emulator.write(output, done));
  const buffer = emulator.buffer.active;
  const rows: string[] = [];
  for (let row = 0; row < buffer.length; row++) rows.push(buffer.getLine(row)?.translateToString(true) ?? "");
  const screen = { rows, cursor: [buffer.cursorX, buffer.cursorY] };
  emulator.dispose();
  return screen;
}

describe("the screen emulator", () => {
  test.each([
    ["a check mark", "✅", 2],
    ["an hourglass", "⏳", 2],
    ["a rocket", "🚀", 2],
    ["CJK", "日本", 4],
    ["Claude Code's record mark, narrow", "⏺", 1],
  ])("gives %s the cells Unicode 11 gives it", async (_, text, cells) => {
    const { cursor } = await screenAfter(text);
    expect(cursor[0]).toBe(cells);
  });

  // Far beyond any screen: unbounded, each of these held the emulator for minutes.
  const HUGE = 100_000_000;
  test.each([
    ["tab forward", "I", COLS],
    ["tab backward", "Z", COLS],
    ["insert lines", "L", ROWS],
    ["delete lines", "M", ROWS],
    ["scroll up", "S", ROWS],
    ["scroll down", "T", ROWS],
    ["repeat the last character", "b", COLS * ROWS],
  ])("a huge count to %s does what the screen's size does", async (_, final, bound) => {
    const before = "one\r\ntwo\r\nthree\r\n\x1b[2;5H\x1b[1;5rx";
    expect(await screenAfter(`${before}\x1b[${HUGE}${final}`)).toEqual(await screenAfter(`${before}\x1b[${bound}${final}`));
  });
});
