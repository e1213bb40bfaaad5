// tmux switches its terminal to the alternate screen as it attaches, and the
// alternate screen keeps no scrollback: what scrolled off the top was gone,
// and the wheel typed arrow keys into the program instead. The programs in
// the panes have their own alternate screens inside tmux, so the widget
// never needs one: it stays on the normal screen, whose scrollback gets
// every line tmux scrolls off.
import type { IDisposable, Terminal } from "@xterm/xterm";

const ALTERNATE_SCREENS = [47, 1047, 1049];

/** What of the widget's core scrolls a line into scrollback, as a line feed at the bottom does. */
interface WidgetCore {
  registerCsiHandler(id: { final: string }, callback: (params: { params: Int32Array }) => boolean): IDisposable;
  scroll(eraseAttr: unknown): void;
  buffer: { scrollTop: number; scrollBottom: number };
  _inputHandler: { _eraseAttrData(): unknown };
}

/** Until disposed, the widget ignores switches to and from the alternate screen. */
export function keepNormalScreen(widget: Terminal): IDisposable {
  // tmux sends each mode in a sequence of its own; one that sets others too goes on as it is.
  const alternateOnly = (params: (number | number[])[]) =>
    params.length === 1 && ALTERNATE_SCREENS.includes(params[0] as number);
  const disposables = ["h", "l"].map((final) => widget.parser.registerCsiHandler({ prefix: "?", final }, alternateOnly));
  // tmux scrolls its whole screen by SU, which xterm.js drops off the top instead of keeping: over the
  // whole screen of the normal buffer, each line goes into scrollback as with a line feed.
  const core = (widget as unknown as { _core?: WidgetCore })._core;
  if (typeof core?.scroll === "function") {
    disposables.push(
      core.registerCsiHandler({ final: "S" }, ({ params }) => {
        const { scrollTop, scrollBottom } = core.buffer;
        if (widget.buffer.active.type !== "normal" || scrollTop !== 0 || scrollBottom !== widget.rows - 1) return false;
        const lines = Math.min(params[0] || 1, widget.rows);
        for (let i = 0; i < lines; i++) core.scroll(core._inputHandler._eraseAttrData());
        return true;
      }),
    );
  }
  return { dispose: () => disposables.forEach((disposable) => disposable.dispose()) };
}

/**
 * What fills an empty widget's scrollback with tmux's history of the pane,
 * whose client draws only the screen as it attaches: the lines, then a line
 * feed per row, which scrolls every one of them off a screen left blank.
 */
export function historyText(lines: string[], rows: number): string {
  return lines.length === 0 ? "" : `${lines.join("\r\n")}\x1b[0m${"\r\n".repeat(rows)}`;
}
