import { beforeEach, describe, expect, test, vi } from "vitest";

// The module keeps what it read: each test reads local storage afresh.
async function load() {
  vi.resetModules();
  return import("./terminalSettings");
}

beforeEach(() => localStorage.clear());

describe("terminal settings", () => {
  test("start at the defaults: a font list led by Linux's, 13 px, 10,000 lines", async () => {
    const { terminalSettings, widgetOptions, DEFAULT_FONT_FAMILY } = await load();
    expect(widgetOptions(terminalSettings())).toEqual({ fontFamily: DEFAULT_FONT_FAMILY, fontSize: 13, scrollback: 10_000 });
    expect(DEFAULT_FONT_FAMILY.startsWith('"DejaVu Sans Mono"')).toBe(true);
  });

  test("are kept for the next start, and the zoom comes back to the chosen size", async () => {
    const first = await load();
    first.updateTerminalSettings({ fontFamily: " Fira Code ", fontSize: 15, scrollback: 50_000 });
    first.zoomTerminal("in");
    first.zoomTerminal("in");
    const next = await load();
    expect(next.widgetOptions(next.terminalSettings())).toEqual({ fontFamily: "Fira Code", fontSize: 17, scrollback: 50_000 });
    next.zoomTerminal("reset");
    expect(next.widgetOptions(next.terminalSettings()).fontSize).toBe(15);
  });

  test("keep sizes within bounds, whatever is asked or stored", async () => {
    const settings = await load();
    settings.updateTerminalSettings({ fontSize: 100 });
    expect(settings.terminalSettings().fontSize).toBe(settings.MAX_FONT_SIZE);
    settings.zoomTerminal("in");
    expect(settings.terminalSettings().zoom).toBe(0);
    settings.updateTerminalSettings({ fontSize: settings.MIN_FONT_SIZE });
    settings.zoomTerminal("out");
    expect(settings.widgetOptions(settings.terminalSettings()).fontSize).toBe(settings.MIN_FONT_SIZE);

    localStorage.setItem("terminal-font-size", "huge");
    localStorage.setItem("terminal-zoom", "-90");
    localStorage.setItem("terminal-scrollback", "99999999");
    const stored = await load();
    expect(stored.terminalSettings()).toMatchObject({ fontSize: 13, zoom: 0, scrollback: 10_000 });
  });

  test("tell their holders of a change made in this window or another", async () => {
    const settings = await load();
    const heard = vi.fn();
    settings.subscribeTerminalSettings(heard);
    settings.zoomTerminal("in");
    localStorage.setItem("terminal-zoom", "3");
    window.dispatchEvent(new StorageEvent("storage", { key: "terminal-zoom" }));
    expect(heard).toHaveBeenCalledTimes(2);
    expect(settings.terminalSettings().zoom).toBe(3);
  });
});
