import { act, cleanup, fireEvent, render, renderHook, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { deferred, installFakeHost, type Call } from "../testing/fakeHost";
import { OnboardingDialog } from "./OnboardingDialog";
import { OnboardingProvider, useOnboarding } from "./OnboardingProvider";

// Usage events go to a recorder; a test may take the client away, as a start
// with analytics off does.
const capture = vi.hoisted(() => vi.fn());
const client = vi.hoisted(() => ({ current: null as { capture: typeof capture } | null }));
vi.mock("../services/analytics", () => ({ useAnalytics: () => client.current }));

/** The host's answer per tool: found, missing, or a promise the test settles. */
let tools: Record<string, boolean | Promise<boolean>>;
let calls: Call[];

beforeEach(() => {
  localStorage.clear();
  capture.mockReset();
  client.current = { capture };
  tools = { git: true, tmux: true, docker: true };
  calls = installFakeHost({ check_command: ({ name }) => tools[name as string] });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function start() {
  return render(
    <OnboardingProvider>
      <OnboardingDialog />
      <p>main window</p>
    </OnboardingProvider>,
  );
}

const dialog = () => screen.queryByRole("dialog");
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const glyph = (tool: string) => within(screen.getByRole("listitem", { name: tool })).getByRole("img").getAttribute("aria-label");
const glyphs = () => ["git", "tmux", "docker"].map(glyph);
const warning = () => screen.queryByText("Please install the required tools before continuing.");
const checkCalls = () => calls.filter((call) => call.cmd === "check_command").map((call) => call.args.name);
// Lets every answered host request reach the screen.
const settle = () => act(async () => {});

async function toPrerequisites() {
  start();
  fireEvent.click(button("Get Started"));
  await settle();
}

test("useOnboarding outside its provider fails at once", () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  expect(() => renderHook(() => useOnboarding())).toThrow("useOnboarding must be used within OnboardingProvider");
});

test.each([
  [null, true],
  ["false", true],
  ["TRUE", true],
  ["", true],
  ["true", false],
])("with the stored flag %j the dialog is shown: %s", (stored, shown) => {
  if (stored !== null) localStorage.setItem("onboarding-completed", stored);
  start();
  expect(dialog() !== null).toBe(shown);
  expect(screen.getByText("main window")).toBeTruthy();
});

test("the welcome step cannot be closed by Escape or a click outside, and has no close button", () => {
  start();
  expect(screen.getByRole("heading", { name: "Kestrum" })).toBeTruthy();
  fireEvent.keyDown(dialog()!, { key: "Escape" });
  fireEvent.pointerDown(document.body);
  fireEvent.mouseDown(document.body);
  expect(dialog()).not.toBeNull();
  expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
  expect(screen.getByRole("heading", { name: "Kestrum" })).toBeTruthy();
});

describe("prerequisites", () => {
  test.each([
    // git, tmux, docker → glyphs, warning shown, Continue enabled
    [true, true, true, ["Found", "Found", "Found"], false, true],
    [true, true, false, ["Found", "Found", "Not found"], false, true],
    [true, false, true, ["Found", "Not found", "Found"], true, false],
    [false, true, false, ["Not found", "Found", "Not found"], true, false],
  ])("git %s, tmux %s, docker %s", async (git, tmux, docker, shown, warned, canContinue) => {
    tools = { git, tmux, docker };
    await toPrerequisites();
    expect(glyphs()).toEqual(shown);
    expect(warning() !== null).toBe(warned);
    expect(button("Continue").disabled).toBe(!canContinue);
    expect(button("Recheck").disabled).toBe(false);
  });

  test("docker alone is marked optional", async () => {
    await toPrerequisites();
    const optional = ["git", "tmux", "docker"].map(
      (tool) => within(screen.getByRole("listitem", { name: tool })).queryByText("(optional)") !== null,
    );
    expect(optional).toEqual([false, false, true]);
  });

  test("the three checks are sent together and nothing shows until all have answered", async () => {
    const tmux = deferred<boolean>();
    tools.tmux = tmux.promise;
    await toPrerequisites();
    expect(checkCalls()).toEqual(["git", "tmux", "docker"]);
    expect(glyphs()).toEqual(["Checking", "Checking", "Checking"]);
    expect([button("Continue").disabled, button("Recheck").disabled, warning()]).toEqual([true, true, null]);

    await act(async () => tmux.resolve(true));
    expect(glyphs()).toEqual(["Found", "Found", "Found"]);
    expect(button("Continue").disabled).toBe(false);
  });

  test("one rejected request counts as none of the tools found", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    tools.docker = Promise.reject("shell gone");
    await toPrerequisites();
    expect(glyphs()).toEqual(["Not found", "Not found", "Not found"]);
    expect(warning()).not.toBeNull();
    expect(button("Continue").disabled).toBe(true);
    expect(logged).toHaveBeenCalledWith("Failed to check prerequisites:", "shell gone");
  });

  test("a recheck keeps the old results on screen until the new ones are in, then enables Continue", async () => {
    tools.tmux = false;
    await toPrerequisites();
    expect(button("Continue").disabled).toBe(true);

    const tmux = deferred<boolean>();
    tools.tmux = tmux.promise;
    fireEvent.click(button("Recheck"));
    expect(button("Recheck").disabled).toBe(true);
    expect(glyph("tmux")).toBe("Not found");
    expect(warning()).toBeNull();

    await act(async () => tmux.resolve(true));
    expect(glyphs()).toEqual(["Found", "Found", "Found"]);
    expect(button("Continue").disabled).toBe(false);
    expect(checkCalls()).toHaveLength(6);
  });

  test("leaving during a check drops its answer; coming back checks afresh", async () => {
    const first = deferred<boolean>();
    tools.git = first.promise;
    await toPrerequisites();
    fireEvent.click(button("Back"));
    expect(screen.getByRole("heading", { name: "Kestrum" })).toBeTruthy();

    const second = deferred<boolean>();
    tools.git = second.promise;
    fireEvent.click(button("Get Started"));
    await act(async () => first.resolve(false));
    expect(glyphs()).toEqual(["Checking", "Checking", "Checking"]);
    await act(async () => second.resolve(true));
    expect(glyphs()).toEqual(["Found", "Found", "Found"]);
    expect(checkCalls()).toHaveLength(6);
  });
});

describe("finishing", () => {
  async function toThankYou() {
    await toPrerequisites();
    fireEvent.click(button("Continue"));
    expect(screen.getByRole("heading", { name: "You're All Set!" })).toBeTruthy();
  }

  test.each([
    ["", undefined],
    ["   ", undefined],
    ["  dana@example.com ", { $set_once: { email: "dana@example.com" } }],
  ])("with the e-mail field %j the event carries %j, and the flag is stored", async (typed, properties) => {
    await toThankYou();
    fireEvent.change(screen.getByLabelText("Email (optional)"), { target: { value: typed } });
    fireEvent.click(button("Finish"));
    expect(capture.mock.calls).toEqual([["Complete Onboarding", properties]]);
    expect(localStorage.getItem("onboarding-completed")).toBe("true");
    expect(dialog()).toBeNull();
    expect(screen.getByText("main window")).toBeTruthy();
  });

  test("with analytics off Finish still completes", async () => {
    client.current = null;
    await toThankYou();
    fireEvent.click(button("Finish"));
    expect(localStorage.getItem("onboarding-completed")).toBe("true");
    expect(dialog()).toBeNull();
  });

  test("Back from the last step checks again; a restart there begins at the welcome", async () => {
    await toThankYou();
    fireEvent.click(button("Back"));
    expect(glyphs()).toEqual(["Checking", "Checking", "Checking"]);
    await settle();
    expect(checkCalls()).toHaveLength(6);
    fireEvent.click(button("Continue"));

    cleanup();
    start();
    expect(screen.getByRole("heading", { name: "Kestrum" })).toBeTruthy();
    expect(localStorage.getItem("onboarding-completed")).toBeNull();
  });
});
