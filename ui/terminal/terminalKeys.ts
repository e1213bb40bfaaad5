// The keys the view takes before the program in the terminal sees them. The
// widget has one key filter, so every shortcut of the view goes through it.
import { useEffect, useRef, type RefObject } from "react";
import type { Terminal } from "@xterm/xterm";
import type { ZoomStep } from "../settings/terminalSettings";

export type ViewShortcut = { kind: "find" } | { kind: "zoom"; step: ZoomStep };

// Command+F, Command+= / - / 0 on macOS; elsewhere Control+Shift+F (plain
// Control+F is the shell's forward-char) and Control+= / - / 0.
export function viewShortcut(event: KeyboardEvent, isMacOS: boolean): ViewShortcut | null {
  if (event.type !== "keydown" || event.altKey) return null;
  const command = isMacOS ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
  if (!command) return null;
  const key = event.key.toLowerCase();
  if (key === "f") return event.shiftKey !== isMacOS ? { kind: "find" } : null;
  if (key === "=" || key === "+") return { kind: "zoom", step: "in" };
  if ((key === "-" || key === "_") && !event.shiftKey) return { kind: "zoom", step: "out" };
  if (key === "0" && !event.shiftKey) return { kind: "zoom", step: "reset" };
  return null;
}

/**
 * Puts `handle` in front of the live widget's keys while `isReady`: it
 * answers false for a key it took, true to let the widget have it.
 */
export function useTerminalKeys(
  terminalRef: RefObject<Terminal | null>,
  isReady: boolean,
  handle: (event: KeyboardEvent) => boolean,
): void {
  const latest = useRef(handle);
  latest.current = handle;
  useEffect(() => {
    const widget = terminalRef.current;
    if (!isReady || !widget) return;
    widget.attachCustomKeyEventHandler((event) => latest.current(event));
    return () => widget.attachCustomKeyEventHandler(() => true);
  }, [terminalRef, isReady]);
}
