// tmux switches its terminal to the alternate screen as it attaches, and the
// alternate screen keeps no scrollback: what scrolled off the top was gone,
// and the wheel typed arrow keys into the program instead. The programs in
// the panes have their own alternate screens inside tmux, so the widget
// never needs one: it stays on the normal screen, whose scrollback gets
// every line tmux scrolls off.
import type { IDisposable, Terminal } from "@xterm/xterm";

const ALTERNATE_SCREENS = [47, 1047, 1049];

/** Until disposed, the widget ignores switches to and from the alternate screen. */
export function keepNormalScreen(widget: Terminal): IDisposable {
  // tmux sends each mode in a sequence of its own; one that sets others too goes on as it is.
  const alternateOnly = (params: (number | number[])[]) =>
    params.length === 1 && ALTERNATE_SCREENS.includes(params[0] as number);
  const disposables = ["h", "l"].map((final) => widget.parser.registerCsiHandler({ prefix: "?", final }, alternateOnly));
  return { dispose: () => disposables.forEach((disposable) => disposable.dispose()) };
}
