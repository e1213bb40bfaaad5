import { describe, expect, test } from "vitest";
import { MAX_LINKS, screenEmulator } from "./emulator";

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

describe("hyperlinks", () => {
  // What of the core every scrolled line visits, and the links it keeps, newest last.
  type Core = {
    _bufferService: { buffer: { markers: unknown[] } };
    _oscLinkService: { _dataByLinkId: Map<number, { data: { uri: string } }> };
  };
  const open = (uri: string) => `\x1b]8;;${uri}\x1b\\`;
  const close = open("");

  async function linksAfter(output: string) {
    const emulator = screenEmulator(COLS, ROWS);
    await new Promise<void>((done) => emulator.write(output, done));
    const core = (emulator as unknown as { _core: Core })._core;
    const uris = [...core._oscLinkService._dataByLinkId.values()].map((link) => link.data.uri);
    const markers = core._bufferService.buffer.markers.length;
    emulator.dispose();
    return { uris, markers };
  }

  test.each([
    ["the same link opened again and again", open("https://example.org/open").repeat(20_000)],
    ["a new link each time", Array.from({ length: 20_000 }, (_, i) => open(`https://example.org/${i}`)).join("")],
    ["links each over a character, on many lines", Array.from({ length: 20_000 }, (_, i) => `${open(`https://example.org/${i}`)}x${close}\r\n`).join("")],
  ])("%s keep no more than the bound, and the newest still opens", async (_, flood) => {
    const { uris, markers } = await linksAfter(`${flood}${open("https://example.org/last")}last${close}`);
    expect(uris.length).toBeLessThanOrEqual(MAX_LINKS);
    expect(markers).toBeLessThanOrEqual(MAX_LINKS);
    expect(uris.at(-1)).toBe("https://example.org/last");
  });

  test("closing links drops none of those open", async () => {
    const links = Array.from({ length: 10 }, (_, i) => `${open(`https://example.org/${i}`)}x${close}`).join(" ");
    const { uris } = await linksAfter(links + close.repeat(20_000));
    expect(uris).toEqual(Array.from({ length: 10 }, (_, i) => `https://example.org/${i}`));
  });
});
