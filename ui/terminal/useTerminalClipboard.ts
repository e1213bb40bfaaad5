import { useCallback, useEffect, useState, type RefObject } from "react";
import type { Terminal } from "@xterm/xterm";
import { readText, writeText } from "../platform/clipboard";

export interface TerminalClipboard {
  copy: () => Promise<void>;
  paste: () => Promise<void>;
  hasSelection: boolean;
  /** Takes the clipboard's keys; false when it took this one (the widget's key filter's answer). */
  handleKey: (event: KeyboardEvent) => boolean;
}

type Shortcut = "copy" | "paste" | null;

// Command+C / Command+V on macOS; elsewhere Control+Shift+C / V, since plain
// Control+C and Control+V belong to the program in the terminal.
export function clipboardShortcut(event: KeyboardEvent, isMacOS: boolean): Shortcut {
  if (event.type !== "keydown") return null;
  const modifiers = isMacOS
    ? event.metaKey && !event.shiftKey && !event.ctrlKey
    : event.ctrlKey && event.shiftKey && !event.metaKey;
  if (!modifiers) return null;
  const key = event.key.toLowerCase();
  if (key === "c") return "copy";
  if (key === "v") return "paste";
  return null;
}

export function useTerminalClipboard(
  terminalRef: RefObject<Terminal | null>,
  isMacOS: boolean,
  isReady: boolean,
): TerminalClipboard {
  const [selection, setSelection] = useState(false);

  const copy = useCallback(async () => {
    const terminal = terminalRef.current;
    if (!terminal?.hasSelection()) return;
    const text = terminal.getSelection();
    if (!text) return;
    try {
      await writeText(text);
    } catch (error) {
      console.error("[Terminal] Failed to copy to clipboard:", error);
    }
  }, [terminalRef]);

  const paste = useCallback(async () => {
    try {
      const text = await readText();
      // The widget sends it on through its input, bracketed when the program asked for that.
      if (text) terminalRef.current?.paste(text);
    } catch (error) {
      console.error("[Terminal] Failed to paste from clipboard:", error);
    }
  }, [terminalRef]);

  useEffect(() => {
    const terminal = terminalRef.current;
    if (!isReady || !terminal) return;
    setSelection(terminal.hasSelection());
    const subscription = terminal.onSelectionChange(() => setSelection(terminal.hasSelection()));
    return () => {
      subscription.dispose();
      setSelection(false);
    };
  }, [terminalRef, isReady]);

  const handleKey = (event: KeyboardEvent) => {
    const shortcut = clipboardShortcut(event, isMacOS);
    if (shortcut === "copy" && terminalRef.current?.hasSelection()) {
      event.preventDefault();
      void copy();
      return false;
    }
    if (shortcut === "paste") {
      event.preventDefault();
      void paste();
      return false;
    }
    return true;
  };

  return { copy, paste, hasSelection: isReady && selection, handleKey };
}
