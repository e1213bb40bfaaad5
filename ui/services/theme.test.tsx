import { act, cleanup, render, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import themeInitScript from "../theme-init.js?raw";
import { ThemeProvider, useTheme } from "./theme";

// jsdom has no media queries; this stands in for the web view's
// "(prefers-color-scheme: dark)" and lets a test switch the system appearance.
let systemDark = false;
const listeners = new Set<() => void>();
function setSystemDark(dark: boolean) {
  systemDark = dark;
  for (const listener of listeners) listener();
}
beforeEach(() => {
  localStorage.clear();
  document.documentElement.className = "";
  listeners.clear();
  systemDark = false;
  window.matchMedia = (query: string) =>
    ({
      media: query,
      get matches() {
        return query === "(prefers-color-scheme: dark)" && systemDark;
      },
      addEventListener: (_: string, listener: () => void) => listeners.add(listener),
      removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
    }) as unknown as MediaQueryList;
});
afterEach(cleanup);

const rootIsDark = () => document.documentElement.classList.contains("dark");

function mountTheme() {
  return renderHook(() => useTheme(), { wrapper: ThemeProvider });
}

describe.each([
  // stored, system dark, choice, resolved
  [null, false, "system", "light"],
  [null, true, "system", "dark"],
  ["light", true, "light", "light"],
  ["dark", false, "dark", "dark"],
  ["system", true, "system", "dark"],
  ["blue", true, "system", "dark"],
  ["", false, "system", "light"],
] as const)("stored %j with the system dark: %s", (stored, dark, choice, resolved) => {
  beforeEach(() => {
    if (stored !== null) localStorage.setItem("app-theme", stored);
    systemDark = dark;
  });

  test(`the start-up script applies ${resolved}`, () => {
    new Function(themeInitScript)();
    expect(rootIsDark()).toBe(resolved === "dark");
  });

  test(`the provider reports ${choice} resolved to ${resolved}`, () => {
    const { result } = mountTheme();
    expect([result.current.theme, result.current.resolvedTheme]).toEqual([choice, resolved]);
  });
});

test("'system' follows the system appearance while chosen, and only then", () => {
  const { result } = mountTheme();
  act(() => setSystemDark(true));
  expect([result.current.resolvedTheme, rootIsDark()]).toEqual(["dark", true]);

  act(() => result.current.setTheme("light"));
  expect([result.current.resolvedTheme, rootIsDark(), localStorage.getItem("app-theme")]).toEqual([
    "light",
    false,
    "light",
  ]);
  act(() => setSystemDark(false));
  act(() => setSystemDark(true));
  expect([result.current.resolvedTheme, rootIsDark()]).toEqual(["light", false]);
  expect(listeners.size).toBe(0);

  act(() => result.current.setTheme("system"));
  expect([result.current.resolvedTheme, rootIsDark()]).toEqual(["dark", true]);
  act(() => setSystemDark(false));
  expect([result.current.theme, result.current.resolvedTheme, rootIsDark()]).toEqual(["system", "light", false]);
});

test("choosing dark applies and stores it, and leaves the class alone on mount", () => {
  document.documentElement.classList.add("dark");
  const { result } = mountTheme();
  expect(rootIsDark()).toBe(true);
  act(() => result.current.setTheme("dark"));
  act(() => setSystemDark(true));
  act(() => setSystemDark(false));
  expect([result.current.resolvedTheme, rootIsDark(), localStorage.getItem("app-theme")]).toEqual([
    "dark",
    true,
    "dark",
  ]);
});

test("useTheme outside its provider fails at once", () => {
  function Orphan() {
    useTheme();
    return null;
  }
  const quiet = console.error;
  console.error = () => {};
  try {
    expect(() => render(<Orphan />)).toThrow("useTheme must be used within a ThemeProvider");
  } finally {
    console.error = quiet;
  }
});
