import { act, cleanup, render, screen } from "@testing-library/react";
import { useEffect } from "react";
import { freshRecords } from "../testing/fakeRecordsHost";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { AgentProvider, useAgent } from "../base/selection";
import { TerminalStatusProvider, useTerminalStatusContext, type TerminalStatusContextValue } from "../status/TerminalStatusProvider";
import { FakeWidget, ManualResizeObserver, ManualScheduler, resetFakeWidgets } from "../testing/fakeWidget";
import { FakeTerminalHost } from "../testing/fakeTerminalHost";
import { TerminalView } from "./TerminalView";

vi.mock("@xterm/xterm", async () => ({ Terminal: (await import("../testing/fakeWidget")).FakeWidget }));
vi.mock("@xterm/addon-fit", async () => ({ FitAddon: (await import("../testing/fakeWidget")).FakeFitAddon }));
vi.mock("@xterm/addon-webgl", async () => ({ WebglAddon: (await import("../testing/fakeWidget")).FakeWebglAddon }));
// Both need a widget that lays out and draws; the view only loads and disposes them.
vi.mock("@xterm/addon-search", () => ({
  SearchAddon: class {
    activate() {}
    dispose() {}
    clearDecorations() {}
    onDidChangeResults = () => ({ dispose() {} });
  },
}));
vi.mock("@xterm/addon-web-links", () => ({ WebLinksAddon: class { activate() {} dispose() {} } }));
// The host's platform answer is cached for the program's life; each test picks its own.
const platform = vi.hoisted(() => ({ name: "linux" }));
vi.mock("../base/usePlatform", () => ({
  usePlatform: () => ({ platform: platform.name, isMacOS: platform.name === "macos", isWindows: false, isLinux: platform.name === "linux" }),
}));

const settle = () => act(() => new Promise((done) => setTimeout(done, 0)));

let host: FakeTerminalHost;
let status: TerminalStatusContextValue;
let selection: ReturnType<typeof useAgent>;
let clipboard: string | null;
let recorded: [string, string][];
// The workspace's agents as the resume question reads them, in one task.
function storeAgents(agents: { id: string; type: string; name?: string; conversationId?: string }[]) {
  freshRecords({
    installationId: "test",
    workspaces: [{ id: "co_zWorkspace", name: "api", initials: "AP", path: "/srv/api", tasks: [{ id: "co_zTask", type: "local", agents }] }],
  });
}

function Probe({ agentId }: { agentId: string }) {
  status = useTerminalStatusContext();
  selection = useAgent();
  useEffect(() => selection.setCurrentAgentId(agentId), []);
  return null;
}

function view(agentId: string, agentName = "", agentType = "terminal", conversationId?: string) {
  return (
    <TerminalStatusProvider>
      <AgentProvider>
        <Probe agentId={agentId} />
        <TerminalView
          agentId={agentId}
          agentType={agentType}
          cwd="/srv/api"
          agentName={agentName}
          conversationId={conversationId}
          onConversation={(id) => recorded.push([agentId, id])}
          workspaceId="co_zWorkspace"
        />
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
  recorded = [];
  storeAgents([]);
  startHost();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("states", () => {
  test("shows the starting overlay with the folder until the terminal runs", async () => {
    host.hold("pty.spawn_session");
    render(view("co_zA"));
    expect(screen.getByText("Starting terminal...")).toBeTruthy();
    expect(screen.getByText("/srv/api")).toBeTruthy();
    host.release("pty.spawn_session");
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
      "pty.spawn_session": () => {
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
    host.hold("pty.spawn_session");
    const { rerender } = render(view("co_zA"));
    await vi.waitFor(() => expect(host.commands("pty.spawn_session")).toHaveLength(1));
    rerender(view("co_zB"));
    await vi.waitFor(() => expect(host.commands("pty.spawn_session")).toHaveLength(2));
    host.release("pty.spawn_session");
    await vi.waitFor(() => expect(screen.queryByText("Starting terminal...")).toBeNull());
    await settle();

    const shown = document.querySelectorAll(".xterm");
    expect(shown).toHaveLength(1);
    expect(FakeWidget.made.filter((widget) => !widget.disposed)).toHaveLength(1);
    expect(document.querySelector("[data-terminal-agent]")?.getAttribute("data-terminal-agent")).toBe("co_zB");
    const spawned = host.ptys.filter((pty) => !pty.killed).map((pty) => (pty.args.request as { tmuxSessionName: string }).tmuxSessionName);
    expect(spawned).toEqual(["co_zB"]);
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
    expect(host.commands("pty.spawn_session").map((call) => (call.args.request as { name: string }).name)).toEqual([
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

describe("a conversation whose session is gone", () => {
  const KEPT = "5b1f7f6e-1111-4222-8333-444455556666";
  const OTHER_KEPT = "01a27eb7-5367-73a2-9983-d5da725a5606";
  const requestOf = (call: { args: Record<string, unknown> }) => call.args.request as Record<string, unknown>;

  // The host as after a restart: no session runs, and the programs keep what `kept` lists.
  function restartedHost(kept: Record<string, { id: string | null; found: boolean }>) {
    startHost("linux", {
      find_conversations: (args: Record<string, unknown>) =>
        Object.fromEntries((args.agents as { agentId: string }[]).map(({ agentId }) => [agentId, kept[agentId] ?? { id: null, found: false }])),
      check_tmux_sessions_batch: () => [],
    });
  }

  test("is offered for resuming, and each answer starts the program the way it says", async () => {
    for (const [button, conversation] of [
      ["Resume Conversation", { resume: KEPT }],
      ["Start New Conversation", { after: KEPT }],
    ] as const) {
      restartedHost({ co_zA: { id: KEPT, found: true } });
      render(view("co_zA", "Writer", "claude-code-cli", KEPT));
      await screen.findByText("This agent's session ended when tmux stopped. Its conversation can be resumed.");
      expect(await screen.findByRole("button", { name: "Resume Conversation" })).toBe(document.activeElement);
      expect(host.commands("pty.spawn_session")).toHaveLength(0);
      screen.getByRole("button", { name: button }).click();
      await vi.waitFor(() => expect(host.commands("pty.spawn_session")).toHaveLength(1));
      expect(requestOf(host.commands("pty.spawn_session")[0]).conversation).toEqual(conversation);
      cleanup();
    }
  });

  test("one that began unseen is stored on the agent before it is offered", async () => {
    restartedHost({ co_zA: { id: KEPT, found: true } });
    render(view("co_zA", "", "codex-cli"));
    await screen.findByRole("button", { name: "Resume Conversation" });
    expect(recorded).toEqual([["co_zA", KEPT]]);
  });

  test("starts anew and says so when the program no longer keeps it", async () => {
    restartedHost({ co_zA: { id: KEPT, found: false } });
    render(view("co_zA", "", "claude-code-cli", KEPT));
    await screen.findByText("The conversation could not be found; a new one was started.");
    expect(requestOf(host.commands("pty.spawn_session")[0]).conversation).toEqual({ after: KEPT });
    expect(screen.queryByRole("button", { name: "Resume Conversation" })).toBeNull();
  });

  test.each([
    ["a running session", true, { id: KEPT, found: true }],
    ["a conversation never begun", false, { id: null, found: false }],
  ])("is not asked about with %s", async (_, alive, finding) => {
    restartedHost({ co_zA: finding });
    if (alive) host.sessions.add("co_zA");
    render(view("co_zA", "", "claude-code-cli"));
    await vi.waitFor(() => expect(host.commands("pty.spawn_session")).toHaveLength(1));
    expect(requestOf(host.commands("pty.spawn_session")[0]).conversation).toEqual({});
    expect(screen.queryByText(/can be resumed/)).toBeNull();
  });

  test("Resume All resumes every agent of the workspace that lost its session, each once", async () => {
    storeAgents([
      { id: "co_zA", type: "claude-code-cli", conversationId: KEPT },
      { id: "co_zB", type: "codex-cli", name: "Reviewer", conversationId: OTHER_KEPT },
      { id: "co_zC", type: "claude-code-cli" },
      { id: "co_zT", type: "terminal" },
    ]);
    restartedHost({ co_zA: { id: KEPT, found: true }, co_zB: { id: OTHER_KEPT, found: true } });
    render(view("co_zA", "", "claude-code-cli", KEPT));
    const all = await screen.findByRole("button", { name: "Resume All (2)" });
    all.click();
    // The other agent's tmux client creates its session without attaching and leaves.
    await vi.waitFor(() => expect(host.commands("pty.spawn")).toHaveLength(1));
    expect(host.commands("get_tmux_spawn_command")[0].args).toEqual({ sessionId: "session-co_zB", detached: true });
    host.exit(1, 0);
    await vi.waitFor(() => expect(host.commands("pty.spawn_session")).toHaveLength(1));
    expect(host.commands("create_terminal_session").map((call) => [requestOf(call).tmuxSessionName, requestOf(call).conversation])).toEqual([
      ["co_zB", { resume: OTHER_KEPT }],
    ]);
    expect(requestOf(host.commands("pty.spawn_session")[0])).toMatchObject({ tmuxSessionName: "co_zA", conversation: { resume: KEPT } });
  });
});
