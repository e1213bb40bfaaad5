// The terminal's font and scrollback, kept in local storage so they outlive
// a restart. The zoom is apart from the chosen size: Control+0 goes back to
// the size chosen in Settings, not to a built-in one.
import { useSyncExternalStore } from "react";

export interface TerminalSettings {
  /** A CSS font-family list; empty for the default. */
  fontFamily: string;
  fontSize: number;
  /** Steps of one pixel over or under `fontSize`. */
  zoom: number;
  /** Lines kept above the screen. */
  scrollback: number;
}

// Linux's common monospace families first: the widget draws with the first
// one installed, and macOS and Windows have theirs further on.
export const DEFAULT_FONT_FAMILY =
  '"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Ubuntu Mono", Menlo, Monaco, Consolas, monospace';
export const DEFAULT_FONT_SIZE = 13;
export const MIN_FONT_SIZE = 6;
export const MAX_FONT_SIZE = 40;
// Long agent sessions print thousands of lines; each kept line costs some
// 12 bytes a column in the one widget shown.
export const SCROLLBACK_CHOICES = [1_000, 5_000, 10_000, 50_000] as const;
export const DEFAULT_SCROLLBACK = 10_000;

const KEYS = {
  fontFamily: "terminal-font-family",
  fontSize: "terminal-font-size",
  zoom: "terminal-zoom",
  scrollback: "terminal-scrollback",
} as const;

function storedInteger(key: string, fallback: number, valid: (value: number) => boolean): number {
  const value = Number(localStorage.getItem(key));
  return localStorage.getItem(key) !== null && Number.isInteger(value) && valid(value) ? value : fallback;
}

const fits = (size: number) => size >= MIN_FONT_SIZE && size <= MAX_FONT_SIZE;

function read(): TerminalSettings {
  const fontSize = storedInteger(KEYS.fontSize, DEFAULT_FONT_SIZE, fits);
  return {
    fontFamily: localStorage.getItem(KEYS.fontFamily)?.trim() ?? "",
    fontSize,
    zoom: storedInteger(KEYS.zoom, 0, (zoom) => fits(fontSize + zoom)),
    scrollback: storedInteger(KEYS.scrollback, DEFAULT_SCROLLBACK, (lines) =>
      (SCROLLBACK_CHOICES as readonly number[]).includes(lines),
    ),
  };
}

let current: TerminalSettings | null = null;
const listeners = new Set<() => void>();

export function terminalSettings(): TerminalSettings {
  current ??= read();
  return current;
}

/** Calls `listener` after every change, in this window or another; returns the unsubscription. */
export function subscribeTerminalSettings(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function changed(): void {
  current = read();
  for (const listener of [...listeners]) listener();
}

window.addEventListener("storage", (event) => {
  if (event.key === null || (Object.values(KEYS) as string[]).includes(event.key)) changed();
});

/** Stores the given settings; a size or zoom outside the bounds is brought within them. */
export function updateTerminalSettings(change: Partial<TerminalSettings>): void {
  const next = { ...terminalSettings(), ...change };
  next.fontSize = Math.min(MAX_FONT_SIZE, Math.max(MIN_FONT_SIZE, Math.round(next.fontSize)));
  next.zoom = Math.min(MAX_FONT_SIZE, Math.max(MIN_FONT_SIZE, next.fontSize + Math.round(next.zoom))) - next.fontSize;
  localStorage.setItem(KEYS.fontFamily, next.fontFamily.trim());
  localStorage.setItem(KEYS.fontSize, String(next.fontSize));
  localStorage.setItem(KEYS.zoom, String(next.zoom));
  localStorage.setItem(KEYS.scrollback, String(next.scrollback));
  changed();
}

export type ZoomStep = "in" | "out" | "reset";

export function zoomTerminal(step: ZoomStep): void {
  const { zoom } = terminalSettings();
  updateTerminalSettings({ zoom: step === "reset" ? 0 : zoom + (step === "in" ? 1 : -1) });
}

/** The widget options the settings give. */
export function widgetOptions(settings: TerminalSettings) {
  return {
    fontFamily: settings.fontFamily || DEFAULT_FONT_FAMILY,
    fontSize: settings.fontSize + settings.zoom,
    scrollback: settings.scrollback,
  };
}

export function useTerminalSettings(): TerminalSettings {
  return useSyncExternalStore(subscribeTerminalSettings, terminalSettings);
}
