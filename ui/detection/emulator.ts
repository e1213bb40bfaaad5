// What every xterm.js emulator of an agent's output needs, the widget on
// screen and the off-screen one detection reads alike: the widths tmux and
// the agent programs give their symbols and emoji, and bounds on what
// untrusted output can make it do.
import headless from "@xterm/headless";
import { Unicode11Addon } from "@xterm/addon-unicode11";

interface Params {
  params: Int32Array;
}

/** The part of either emulator's core that sees a sequence's parameters before its own handler does. */
interface EmulatorCore {
  registerCsiHandler(id: { final: string }, callback: (params: Params) => boolean): { dispose(): void };
}

export interface Emulator {
  cols: number;
  rows: number;
  loadAddon(addon: Unicode11Addon): void;
  unicode: { activeVersion: string };
  parser: { registerOscHandler(ident: number, callback: (data: string) => boolean): { dispose(): void } };
}

/** Where either emulator's core keeps its hyperlinks, oldest first, each with the markers of its lines. */
interface LinkCore {
  _oscLinkService?: { _dataByLinkId?: Map<number, { lines: { dispose(): void }[] }> };
}

// xterm.js repeats these one step at a time, as many times as the count
// says (up to 2^31 - 1): a single sequence from a program held the page for
// minutes. Past the screen's size a count does no more than the screen's size.
const REPEATED: [final: string, bound: (emulator: Emulator) => number][] = [
  ["I", (e) => e.cols], // tab forward
  ["Z", (e) => e.cols], // tab backward
  ["L", (e) => e.rows], // insert lines
  ["M", (e) => e.rows], // delete lines
  ["S", (e) => e.rows], // scroll up
  ["T", (e) => e.rows], // scroll down
  ["b", (e) => e.cols * e.rows], // repeat the last character
];

/** Cuts the counts of the repeating sequences to what the emulator's screen can show. */
export function boundRepeatCounts(emulator: Emulator): void {
  const core = (emulator as unknown as { _core?: EmulatorCore })._core;
  if (typeof core?.registerCsiHandler !== "function") {
    console.warn("[Terminal] The emulator's parser is out of reach; repeat counts stay unbounded");
    return;
  }
  for (const [final, bound] of REPEATED) {
    core.registerCsiHandler({ final }, ({ params }) => {
      params[0] = Math.min(params[0]!, bound(emulator));
      // Not handled here: the emulator's own handler goes on with the bounded count.
      return false;
    });
  }
}

// Every hyperlink a program opens keeps a marker per line it is on, and every
// line scrolled through a full scrollback visits every marker: one line of
// 20,000 hyperlink openings made each later line cost 20,000 steps, and the
// page stopped for seconds per frame until they had scrolled out. Past this
// many the oldest links give up theirs (their text stays), so the newest
// still open.
export const MAX_LINKS = 500;

/** Keeps the emulator's live hyperlinks to MAX_LINKS, dropping the oldest as new ones open. */
export function boundLinks(emulator: Emulator): void {
  const links = (emulator as unknown as { _core?: LinkCore })._core?._oscLinkService?._dataByLinkId;
  if (!(links instanceof Map)) {
    console.warn("[Terminal] The emulator's hyperlinks are out of reach; their number stays unbounded");
    return;
  }
  emulator.parser.registerOscHandler(8, (data) => {
    // "params;uri": an empty address closes the link and opens none.
    if (data.slice(data.indexOf(";") + 1) === "") return false;
    for (const [id, link] of links) {
      if (links.size < MAX_LINKS) break;
      for (const marker of [...link.lines]) marker.dispose();
      links.delete(id);
    }
    // Not handled here: the emulator's own handler opens the link.
    return false;
  });
}

// A parse error is logged with the emulator's whole state: hostile output would flood the log.
export const EMULATOR_LOG_LEVEL = "off";

/** Unicode 11 widths, bounded repeats and links, for an emulator made with `allowProposedApi`. */
export function prepareEmulator(emulator: Emulator): void {
  emulator.loadAddon(new Unicode11Addon());
  emulator.unicode.activeVersion = "11";
  boundRepeatCounts(emulator);
  boundLinks(emulator);
}

/** The off-screen emulator a screen is read from. */
export function screenEmulator(cols: number, rows: number): headless.Terminal {
  const emulator = new headless.Terminal({ cols, rows, allowProposedApi: true, logLevel: EMULATOR_LOG_LEVEL });
  prepareEmulator(emulator as unknown as Emulator);
  return emulator;
}
