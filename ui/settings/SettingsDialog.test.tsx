import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { deferred, installFakeHost, type Call, type Handler } from "../testing/fakeHost";
import { Analytics } from "../services/analytics";
import { ThemeProvider } from "../services/theme";
import { SettingsDialog, type SettingsSectionId } from "./SettingsDialog";

// The analytics client records the order of what it is asked; a test may
// take analytics away, as a start with analytics off does.
const fake = vi.hoisted(() => ({
  client: {} as Record<string, (event?: string) => void>,
  analytics: null as Analytics | null,
}));
vi.mock("../services/posthogClient", () => ({ createClient: () => fake.client }));
vi.mock("../services/analytics", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../services/analytics")>()),
  useAnalytics: () => fake.analytics,
}));

let asked: string[];
let calls: Call[];
let host: Record<string, Handler>;

beforeEach(async () => {
  localStorage.clear();
  document.documentElement.className = "";
  // jsdom has no media queries: the system appearance reads as light.
  window.matchMedia = (query: string) =>
    ({ media: query, matches: false, addEventListener() {}, removeEventListener() {} }) as unknown as MediaQueryList;
  asked = [];
  fake.client = {
    opt_in_capturing: () => asked.push("opt in"),
    opt_out_capturing: () => asked.push("opt out"),
    reset: () => asked.push("reset"),
    capture: (event) => asked.push(`capture ${event}`),
  };
  fake.analytics = new Analytics("key", "host");
  await fake.analytics.load();
  host = { "app.version": () => "0.0.19", "opener.open_url": () => null };
  calls = installFakeHost({
    "app.version": (args) => host["app.version"]!(args),
    "opener.open_url": (args) => host["opener.open_url"]!(args),
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const onOpenChange = vi.fn();
function dialogAt(open: boolean, initialSection?: SettingsSectionId) {
  return (
    <ThemeProvider>
      <SettingsDialog open={open} onOpenChange={onOpenChange} initialSection={initialSection} />
    </ThemeProvider>
  );
}

const settle = () => act(async () => {});
const navigation = () => within(screen.getByRole("navigation", { name: "Settings" }));
const listed = () => navigation().getAllByRole("button").map((entry) => entry.textContent);
const go = (label: string) => fireEvent.click(navigation().getByRole("button", { name: label }));
const shownSection = () => screen.getByRole("heading", { level: 3 }).textContent;
const current = () => navigation().getByRole("button", { current: "page" }).textContent;
const box = (label: string) => screen.getByRole("checkbox", { name: label });

describe("navigation", () => {
  test("opens at its initial section, every time it opens and whenever that section changes", async () => {
    const { rerender } = render(dialogAt(true));
    expect([shownSection(), current()]).toEqual(["Appearance", "Appearance"]);
    expect(listed()).toEqual(["Appearance", "Notifications", "Prices", "Contact", "About"]);
    expect(screen.getByRole("heading", { name: "Settings" })).toBeTruthy();

    go("Contact");
    expect([shownSection(), current()]).toEqual(["Contact", "Contact"]);
    rerender(dialogAt(false));
    expect(screen.queryByRole("dialog")).toBeNull();
    rerender(dialogAt(true));
    expect(shownSection()).toBe("Appearance");

    rerender(dialogAt(true, "about"));
    expect(shownSection()).toBe("About");
    go("Contact");
    rerender(dialogAt(false, "about"));
    rerender(dialogAt(true, "about"));
    expect(shownSection()).toBe("About");
    await settle();
  });

  test("Escape and the close button ask to close", () => {
    render(dialogAt(true));
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onOpenChange.mock.calls).toEqual([[false], [false]]);
  });

  test("the advanced switch adds and removes Advanced at once, in this window and from another", async () => {
    render(dialogAt(true, "about"));
    await settle();
    expect(box("Enable Advanced Settings").getAttribute("aria-checked")).toBe("false");

    fireEvent.click(box("Enable Advanced Settings"));
    expect(listed()).toEqual(["Appearance", "Notifications", "Prices", "Contact", "About", "Advanced"]);
    expect(localStorage.getItem("advanced-settings-enabled")).toBe("true");
    expect(box("Enable Advanced Settings").getAttribute("aria-checked")).toBe("true");

    // Clicking the label toggles it as well.
    fireEvent.click(screen.getByText("Enable Advanced Settings"));
    expect(listed()).toEqual(["Appearance", "Notifications", "Prices", "Contact", "About"]);
    expect(localStorage.getItem("advanced-settings-enabled")).toBe("false");

    // Another window's change arrives as a storage event.
    localStorage.setItem("advanced-settings-enabled", "true");
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: "advanced-settings-enabled", newValue: "true" }));
    });
    expect(listed()).toEqual(["Appearance", "Notifications", "Prices", "Contact", "About", "Advanced"]);
    expect(box("Enable Advanced Settings").getAttribute("aria-checked")).toBe("true");
  });
});

test("the theme choice is the stored one and applies at once", () => {
  localStorage.setItem("app-theme", "light");
  render(dialogAt(true));
  const choice = (label: string) => screen.getByRole("radio", { name: label });
  expect(choice("Light").getAttribute("aria-checked")).toBe("true");

  fireEvent.click(choice("Dark"));
  expect(document.documentElement.classList.contains("dark")).toBe(true);
  expect(localStorage.getItem("app-theme")).toBe("dark");
  expect(choice("Dark").getAttribute("aria-checked")).toBe("true");

  fireEvent.click(screen.getByText("System"));
  expect(document.documentElement.classList.contains("dark")).toBe(false);
  expect(localStorage.getItem("app-theme")).toBe("system");
});

test("the support address opens as a mailto: URL; a refusal is only logged", async () => {
  render(dialogAt(true));
  go("Contact");
  fireEvent.click(screen.getByRole("button", { name: "support@kestrum.dev" }));
  await settle();
  expect(calls.filter((call) => call.cmd.startsWith("opener."))).toEqual([{ cmd: "opener.open_url", args: { url: "mailto:support@kestrum.dev" } }]);

  const logged = vi.spyOn(console, "error").mockImplementation(() => {});
  host["opener.open_url"] = () => {
    throw "no mail program";
  };
  fireEvent.click(screen.getByRole("button", { name: "support@kestrum.dev" }));
  await settle();
  expect(logged).toHaveBeenCalledWith("Failed to open the mail program:", "no mail program");
});

describe("about", () => {
  test("the version reads Unknown until it arrives, and is asked each time the section is shown", async () => {
    const answer = deferred<string>();
    host["app.version"] = () => answer.promise;
    render(dialogAt(true, "about"));
    expect(screen.getByText("Unknown")).toBeTruthy();
    await act(async () => answer.resolve("0.0.19"));
    expect(screen.getByText("v0.0.19")).toBeTruthy();

    host["app.version"] = () => "0.0.20";
    go("Contact");
    go("About");
    await settle();
    expect(screen.getByText("v0.0.20")).toBeTruthy();
    expect(calls.filter((call) => call.cmd === "app.version")).toHaveLength(2);
  });

  test("a failed version query leaves Unknown", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    host["app.version"] = () => {
      throw "no version";
    };
    render(dialogAt(true, "about"));
    await settle();
    expect(screen.getByText("Unknown")).toBeTruthy();
    expect(logged).toHaveBeenCalledWith("Failed to get the app version:", "no version");
  });

  test.each([
    [null, "true"],
    ["true", "true"],
    ["false", "false"],
  ])("with the stored analytics choice %j the box starts %s", async (stored, checked) => {
    if (stored !== null) localStorage.setItem("analytics-enabled", stored);
    render(dialogAt(true, "about"));
    await settle();
    expect(box("Send anonymous usage analytics").getAttribute("aria-checked")).toBe(checked);
  });

  test("switching analytics off stops and forgets the client; on again opts in and says so", async () => {
    render(dialogAt(true, "about"));
    await settle();
    fireEvent.click(box("Send anonymous usage analytics"));
    expect(localStorage.getItem("analytics-enabled")).toBe("false");
    expect(box("Send anonymous usage analytics").getAttribute("aria-checked")).toBe("false");
    // The client forgets its consent on reset, so it is reset before it opts out.
    expect(asked).toEqual(["reset", "opt out"]);

    fireEvent.click(screen.getByText("Send anonymous usage analytics"));
    expect(localStorage.getItem("analytics-enabled")).toBe("true");
    expect(asked).toEqual(["reset", "opt out", "opt in", "capture Enable Analytics"]);
  });

  test("without a client the switch only stores the choice", async () => {
    fake.analytics = null;
    render(dialogAt(true, "about"));
    await settle();
    fireEvent.click(box("Send anonymous usage analytics"));
    expect(localStorage.getItem("analytics-enabled")).toBe("false");
    expect(asked).toEqual([]);
  });
});

test("the notification switches start with input on and long turns off, and keep what is chosen", () => {
  render(dialogAt(true, "notifications"));
  expect(box("Notify when an agent needs input").getAttribute("aria-checked")).toBe("true");
  expect(box("Notify when an agent finishes a long turn").getAttribute("aria-checked")).toBe("false");

  fireEvent.click(box("Notify when an agent needs input"));
  fireEvent.click(box("Notify when an agent finishes a long turn"));
  expect(localStorage.getItem("notify-needs-input")).toBe("false");
  expect(localStorage.getItem("notify-long-turn")).toBe("true");

  cleanup();
  render(dialogAt(true, "notifications"));
  expect(box("Notify when an agent needs input").getAttribute("aria-checked")).toBe("false");
  expect(box("Notify when an agent finishes a long turn").getAttribute("aria-checked")).toBe("true");
});
