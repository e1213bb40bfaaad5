// Links in the terminal: web addresses in the text (the web links add-on)
// and OSC 8 hyperlinks (the widget's own link handler). What a program
// prints is untrusted, so a link opens only on Control+click (Command+click
// on macOS), only for http and https, only through the desktop's opener and
// never in the web view, and one whose shown text is not its target asks
// first, showing the target.
import { useEffect, useState, type RefObject } from "react";
import { WebLinksAddon } from "@xterm/addon-web-links";
import type { IBufferRange, ILinkHandler, Terminal } from "@xterm/xterm";
import { openUrl } from "../platform/opener";

/** The address to hand to the opener, or null for any link that must not open. */
export function openableUrl(target: string): string | null {
  // Control characters and spaces have no place in an address another program is handed.
  if (/[\u0000-\u0020\u007f]/.test(target)) return null;
  let url: URL;
  try {
    url = new URL(target);
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  return url.href;
}

/** Control+click, or Command+click on macOS: a plain click stays a click in the terminal. */
export function opensLink(event: MouseEvent, isMacOS: boolean): boolean {
  return isMacOS ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
}

/** A link's own text on screen, as the buffer holds it; ranges are 1-based and inclusive. */
export function shownText(widget: Terminal, range: IBufferRange): string {
  const buffer = widget.buffer.active;
  let text = "";
  for (let y = range.start.y; y <= range.end.y; y++) {
    const line = buffer.getLine(y - 1);
    if (!line) continue;
    const from = y === range.start.y ? range.start.x - 1 : 0;
    const to = y === range.end.y ? range.end.x : widget.cols;
    text += line.translateToString(true, from, to);
  }
  return text.trim();
}

export interface HoveredLink {
  target: string;
  /** Where the link's first cell lies in the widget's screen, in pixels. */
  left: number;
  top: number;
  bottom: number;
  /** The screen's height: the note goes above a link in its lower half. */
  height: number;
}

export interface LinkQuestion {
  text: string;
  url: string;
}

export interface TerminalLinks {
  hovered: HoveredLink | null;
  /** A link whose text differs from its target, waiting for the user's answer. */
  question: LinkQuestion | null;
  answer(open: boolean): void;
}

function open(url: string): void {
  openUrl(url).catch((error: unknown) => console.error("[Terminal] Failed to open the link:", error));
}

function hoverAt(widget: Terminal, target: string, range: IBufferRange): HoveredLink | null {
  const screen = widget.element?.querySelector(".xterm-screen");
  if (!screen) return null;
  const box = screen.getBoundingClientRect();
  const cellWidth = box.width / widget.cols;
  const cellHeight = box.height / widget.rows;
  const row = range.start.y - 1 - widget.buffer.active.viewportY;
  return {
    target,
    left: (range.start.x - 1) * cellWidth,
    top: row * cellHeight,
    bottom: (row + 1) * cellHeight,
    height: box.height,
  };
}

export function useTerminalLinks(terminalRef: RefObject<Terminal | null>, isMacOS: boolean, isReady: boolean): TerminalLinks {
  const [hovered, setHovered] = useState<HoveredLink | null>(null);
  const [question, setQuestion] = useState<LinkQuestion | null>(null);

  useEffect(() => {
    const widget = terminalRef.current;
    if (!isReady || !widget) return;
    const activate = (event: MouseEvent, target: string, range: IBufferRange, named: boolean) => {
      if (!opensLink(event, isMacOS)) return;
      const url = openableUrl(target);
      if (!url) return;
      const text = shownText(widget, range);
      if (named && text !== target) setQuestion({ text, url });
      else open(url);
    };
    const hover = (target: string, range: IBufferRange) => setHovered(hoverAt(widget, target, range));
    const leave = () => setHovered(null);
    const handler: ILinkHandler = {
      activate: (event, target, range) => activate(event, target, range, true),
      hover: (_, target, range) => hover(target, range),
      leave,
      allowNonHttpProtocols: false,
    };
    widget.options.linkHandler = handler;
    const addon = new WebLinksAddon(
      (event, uri) => {
        // The add-on's address is the text itself.
        const url = openableUrl(uri);
        if (url && opensLink(event, isMacOS)) open(url);
      },
      { hover: (_, text, location) => hover(text, { start: location.start, end: location.end }), leave },
    );
    widget.loadAddon(addon);
    return () => {
      addon.dispose();
      widget.options.linkHandler = null;
      setHovered(null);
      setQuestion(null);
    };
  }, [terminalRef, isMacOS, isReady]);

  return {
    hovered,
    question,
    answer: (yes) => {
      if (yes && question) open(question.url);
      setQuestion(null);
      terminalRef.current?.focus();
    },
  };
}
