// The widget's answers to report requests go back as the terminal's input.
// Its only peer is a tmux client, which answers the programs in its panes
// itself and asks its terminal just who it is (DA2; XTVERSION too, which the
// widget does not answer), once, as it starts. Any other request reaching the widget was sent past tmux by a
// program, and its answer would land in the pane as typed text: the widget
// does not answer those.
import type { IDisposable, Terminal } from "@xterm/xterm";

// Colour queries: the palette, then foreground, background, cursor and the rest of the dynamic colours.
const COLOUR_QUERIES = [4, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19];
// Requests tmux never makes: DA1, DA3, status and cursor reports, mode reports.
const UNASKED = [
  { final: "c" },
  { prefix: "=", final: "c" },
  { final: "n" },
  { prefix: "?", final: "n" },
  { intermediates: "$", final: "p" },
  { prefix: "?", intermediates: "$", final: "p" },
];

/** Until disposed, the widget answers only the tmux client's own first requests. */
export function answerOnlyTmux(widget: Terminal): IDisposable {
  const parser = widget.parser;
  const handled = () => true;
  let asked = false;
  const disposables: IDisposable[] = [
    parser.registerDcsHandler({ intermediates: "$", final: "q" }, handled),
    ...COLOUR_QUERIES.map((code) => parser.registerOscHandler(code, (data) => data.includes("?"))),
    ...UNASKED.map((id) => parser.registerCsiHandler(id, handled)),
    parser.registerCsiHandler({ prefix: ">", final: "c" }, () => {
      const again = asked;
      asked = true;
      return again;
    }),
  ];
  return { dispose: () => disposables.forEach((disposable) => disposable.dispose()) };
}
