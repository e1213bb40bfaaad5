// Files and folders named in the terminal, for "Open in File Manager": a
// file: link (OSC 8 or in the text) or a path, absolute or under the
// agent's folder. What a program prints is untrusted: this only names a
// path for the host, which opens nothing but an existing local file or
// folder, and only when the user picks the menu item.
import type { Terminal } from "@xterm/xterm";

// Characters that close a path in prose, and a line and column after it ("src/a.ts:12:5"), in any order.
const TRAILING = /([.,;:!?)\]}>"'`]|:\d+)+$/;
const LEADING = /^[(\[{<"'`]+/;

function normalized(path: string): string {
  const parts: string[] = [];
  for (const part of path.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") parts.pop();
    else parts.push(part);
  }
  return `/${parts.join("/")}`;
}

/** The local path `text` names, or null: a file: URL of this machine, or a path with a slash in it. */
export function localPath(text: string, cwd: string): string | null {
  // Control characters have no place in a path another program is handed.
  if (text === "" || /[\u0000-\u001f\u007f]/.test(text)) return null;
  if (/^file:/i.test(text)) {
    let url: URL;
    try {
      url = new URL(text);
    } catch {
      return null;
    }
    if (url.protocol !== "file:" || (url.hostname !== "" && url.hostname !== "localhost")) return null;
    try {
      return normalized(decodeURIComponent(url.pathname));
    } catch {
      return null;
    }
  }
  // Any other scheme, and a bare word, name no file.
  if (/^[a-z][a-z0-9+.-]*:/i.test(text) || !text.includes("/")) return null;
  if (text.startsWith("/")) return normalized(text);
  if (text.startsWith("~")) return null;
  return normalized(`${cwd}/${text}`);
}

/** The word at a cell of the viewport (0-based), across the wrapped rows of its line, without what closes it in prose. */
export function wordAt(widget: Terminal, col: number, row: number): string {
  const buffer = widget.buffer.active;
  let first = buffer.viewportY + row;
  while (first > 0 && buffer.getLine(first)?.isWrapped) first--;
  let text = "";
  let at = -1;
  for (let y = first; y < buffer.length; y++) {
    const line = buffer.getLine(y);
    if (!line || (y > first && !line.isWrapped)) break;
    if (y === buffer.viewportY + row) at = text.length + col;
    text += line.translateToString(y + 1 < buffer.length && buffer.getLine(y + 1)?.isWrapped ? false : true);
  }
  if (at < 0 || at >= text.length || /\s/.test(text[at])) return "";
  const start = text.slice(0, at).search(/\S*$/);
  const end = at + text.slice(at).search(/\s|$/);
  return text.slice(start, end).replace(LEADING, "").replace(TRAILING, "");
}

/** The local path named at a point of the window over the widget's screen, or null. */
export function pathAtPoint(widget: Terminal, clientX: number, clientY: number, cwd: string): string | null {
  const screen = widget.element?.querySelector(".xterm-screen");
  if (!screen) return null;
  const box = screen.getBoundingClientRect();
  const col = Math.floor(((clientX - box.left) / box.width) * widget.cols);
  const row = Math.floor(((clientY - box.top) / box.height) * widget.rows);
  if (col < 0 || row < 0 || col >= widget.cols || row >= widget.rows) return null;
  return localPath(wordAt(widget, col, row), cwd);
}
