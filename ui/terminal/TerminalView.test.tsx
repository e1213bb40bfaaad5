import { act, cleanup, render, screen } from "@testing-library/react";
import { useEffect } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { AgentProvider, useAgent } from "../shell/selection";
import { TerminalStatusProvider, useTerminalStatusContext, type TerminalStatusContextValue } from "../status/TerminalStatusProvider";
import { FakeWidget, ManualResizeObserver, ManualScheduler, resetFakeWidgets } from "./fakeWidget";
import { FakeTerminalHost } from "./fakeTerminalHost";
import { TerminalView } from "./TerminalView";

vi.mock("@xterm/xterm", async () => ({ Terminal: (await import("./fakeWidget")).FakeWidget }));
vi.mock("@xterm/addon-fit", async () => ({ FitAddon: (await import("./fakeWidget")).FakeFitAddon }));
vi.mock("@xterm/addon-webgl", async () => ({ WebglAddon: (await import("./fakeWidget")).FakeWebglAddon }));
// The host's platform answer is cached for the program's life; each test picks its own.
const platform = vi.hoisted(() => ({ name: "linux" }));
vi.mock("../shell/usePlatform", () => ({
  usePlatform: () => ({ platform: platform.name, isMacOS: platform.name === "macos", isWindows: false, isLinux: platform.name === "linux" }),
}));

const settle = () => act(() => new Promise((done) => setTimeout(done, 0)));

let host: FakeTerminalHost;
let status: TerminalStatusContextValue;
let selection: ReturnType<typeof useAgent>;
let clipboard: string | null;

function Probe({ agentId }: { agentId: string }) {
  status = useTerminalStatusContext();
  selection = useAgent();
  useEffect(() => selection.setCurrentAgentId(agentId), []);
  return null;
}

function view(agentId: string, agentName = "") {
  return (
    <TerminalStatusProvider>
      <AgentProvider>
        <Probe agentId={agentId} />
        <TerminalView agentId={agentId} agentType="terminal" cwd="/srv/api" agentName={agentName} />
      </AgentProvider>
    </TerminalStatusProvider>
  );
}

function startHost(platformName = "linux", overrides = {}) {
  platform.name = platformName;
  host = new FakeTerminalHost({
    "clipboard.read_text": () => clipboard,
    "clipboard.write_text": (args) => void (clipboard = String(args.text)),
    ...overrides,
  });
}

beforeEach(() => {
  resetFakeWidgets();
  ManualResizeObserver.observers = [];
  globalThis.ResizeObserver = ManualResizeObserver as unknown as typeof ResizeObserver;
  new ManualScheduler().install();
  clipboard = null;
  startHost();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("states", () => {
  test("shows the starting overlay with the folder until the terminal runs", async () => {
    host.hold("get_terminal_env");
    render(view("co_zA"));
    expect(screen.getByText("Starting terminal...")).toBeTruthy();
    expect(screen.getByText("/srv/api")).toBeTruthy();
    host.release("get_terminal_env");
    await vi.waitFor(() => expect(screen.queryByText("Starting terminal...")).toBeNull());
    expect(document.querySelectorAll(".xterm")).toHaveLength(1);
    expect(FakeWidget.made[0].focused).toBe(true);
  });

  test.each([
    ["a SessionError", { code: "SESSION_ERROR", message: "tmux failed to start" }, "tmux failed to start"],
    ["a plain string", "Shell exited with status 1", "Shell exited with status 1"],
    ["a value without a message", { code: 7 }, "Unknown error"],
  ])("a start that fails with %s shows the failure", async (_, failure, shown) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    startHost("linux", {
      create_terminal_session: () => {
        throw failure;
      },
    });
    render(view("co_zA"));
    expect(await screen.findByText(`Failed to initialize terminal: ${shown}`)).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith("Terminal initialization failed:", failure);
    expect(document.querySelectorAll(".xterm")).toHaveLength(0);
  });
});

describe("switching agents", () => {
  test("while the first start waits on the host, the view ends up with the second agent's own terminal", async () => {
    host.hold("create_terminal_session");
    const { rerender } = render(view("co_zA"));
    await vi.waitFor(() => expect(host.commands("create_terminal_session")).toHaveLength(1));
    rerender(view("co_zB"));
    await vi.waitFor(() => expect(host.commands("create_terminal_session")).toHaveLength(2));
    host.release("create_terminal_session");
    await vi.waitFor(() => expect(screen.queryByText("Starting terminal...")).toBeNull());
    await settle();

    const shown = document.querySelectorAll(".xterm");
    expect(shown).toHaveLength(1);
    expect(FakeWidget.made.filter((widget) => !widget.disposed)).toHaveLength(1);
    expect(document.querySelector("[data-terminal-agent]")?.getAttribute("data-terminal-agent")).toBe("co_zB");
    const spawned = host.ptys.filter((pty) => !pty.killed).map((pty) => (pty.args.args as string[]).at(-1));
    expect(spawned).toEqual(["session-co_zB"]);
  });

  test("the view keeps its one widget from agent to agent, cleared for each, and disposes it when it goes", async () => {
    const { rerender, unmount } = render(view("co_zA"));
    await vi.waitFor(() => expect(host.ptys).toHaveLength(1));
    await settle();
    rerender(view("co_zB"));
    await vi.waitFor(() => expect(host.ptys).toHaveLength(2));
    await settle();
    expect(FakeWidget.made).toHaveLength(1);
    expect(FakeWidget.made[0].resets).toBe(1);
    expect(FakeWidget.made[0].disposed).toBe(false);
    expect(host.ptys.map((pty) => pty.killed)).toEqual([true, false]);
    unmount();
    await settle();
    expect(FakeWidget.made[0].disposed).toBe(true);
    await vi.waitFor(() => expect(host.ptys[1].killed).toBe(true));
  });

  test("a rename restarts the view: the old client is killed and a new one attaches", async () => {
    const { rerender } = render(view("co_zA", "One"));
    await vi.waitFor(() => expect(host.ptys).toHaveLength(1));
    await settle();
    rerender(view("co_zA", "Two"));
    await vi.waitFor(() => expect(host.ptys).toHaveLength(2));
    await settle();
    expect(host.ptys.map((pty) => pty.killed)).toEqual([true, false]);
    expect(host.commands("create_terminal_session").map((call) => (call.args.request as { name: string }).name)).toEqual([
      "One",
      "Two",
    ]);
  });
});

describe("exit", () => {
  test("a tmux session that really ended marks the agent terminated and clears the selection", async () => {
    render(view("co_zA"));
    await vi.waitFor(() => expect(host.ptys).toHaveLength(1));
    await vi.waitFor(() => expect(selection.currentAgentId).toBe("co_zA"));
    host.exit(1);
    await vi.waitFor(() => expect(selection.currentAgentId).toBeNull());
    expect(status.getStatus("co_zA")).toBe("terminated");
    expect(host.commands("check_tmux_session_exists", "remove_session_by_name").map((call) => call.cmd)).toEqual([
      "check_tmux_session_exists",
      "remove_session_by_name",
    ]);
  });

  test("a client that only detached changes nothing", async () => {
    host.sessions.add("co_zA");
    render(view("co_zA"));
    await vi.waitFor(() => expect(host.ptys).toHaveLength(1));
    host.exit(1);
    await vi.waitFor(() => expect(host.commands("check_tmux_session_exists")).toHaveLength(1));
    await settle();
    expect(selection.currentAgentId).toBe("co_zA");
    expect(status.getStatus("co_zA")).not.toBe("terminated");
    expect(host.commands("remove_session_by_name")).toEqual([]);
  });
});

describe("clipboard keys", () => {
  const key = (init: KeyboardEventInit) => new KeyboardEvent("keydown", { cancelable: true, ...init });

  test.each([
    ["linux", { key: "C", ctrlKey: true, shiftKey: true }, { key: "V", ctrlKey: true, shiftKey: true }, { key: "c", ctrlKey: true }],
    ["macos", { key: "c", metaKey: true }, { key: "v", metaKey: true }, { key: "c", metaKey: true, shiftKey: true }],
  ])("on %s copy and paste are withheld from the program; other keys reach it", async (platform, copy, paste, other) => {
    startHost(platform);
    render(view("co_zA"));
    await vi.waitFor(() => expect(screen.queryByText("Starting terminal...")).toBeNull());
    await settle();
    const widget = FakeWidget.made[0];
    const filter = () => widget.keyFilter!;

    // Nothing selected: copy is the program's key.
    expect(filter()(key(copy))).toBe(true);
    act(() => widget.select("hello world"));
    expect(filter()(key(copy))).toBe(false);
    await vi.waitFor(() => expect(clipboard).toBe("hello world"));
    expect(filter()(key(other))).toBe(true);

    clipboard = "echo one\necho two";
    expect(filter()(key(paste))).toBe(false);
    await vi.waitFor(() => expect(host.commands("pty.write").map((call) => call.args.data)).toEqual(["echo one\recho two"]));
  });

  test("the context menu offers Copy only with a selection, with the platform's shortcut texts", async () => {
    render(view("co_zA"));
    await vi.waitFor(() => expect(screen.queryByText("Starting terminal...")).toBeNull());
    await settle();
    const area = document.querySelector("[data-terminal-agent]")!;
    act(() => void area.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 5, clientY: 5 })));
    const copyItem = await screen.findByRole("menuitem", { name: /Copy/ });
    expect(copyItem.getAttribute("aria-disabled")).toBe("true");
    expect(screen.getByRole("menuitem", { name: /Paste/ }).textContent).toContain("Shift+Ctrl+V");
  });
});
