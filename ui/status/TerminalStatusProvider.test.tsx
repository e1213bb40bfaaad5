import { act, cleanup, render, renderHook, screen } from "@testing-library/react";
import { useEffect, type ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { AgentType } from "../agents/agentTypeRegistry";
import type { AgentStatus, DetectionResult } from "../detection/types";
import { invoke } from "../platform/invoke";
import { AgentStatusDot } from "./AgentStatusDot";
import { TerminalStatusProvider, useTerminalStatusContext, type TerminalStatusContextValue } from "./TerminalStatusProvider";
import { EVENT_LEAD_MS, isAgentEvent, type StatusMap } from "./statusStore";
import { useAgentStatus } from "./useAgentStatus";

vi.mock("../platform/invoke", () => ({ invoke: vi.fn() }));
const hostCall = vi.mocked(invoke);

/** The host's side: which tmux sessions exist and what their panes show. */
const host = {
  sessions: new Set<string>(),
  panes: {} as Record<string, { content: string; currentCommand: string }>,
  failOn: undefined as string | undefined,
  delayMs: 0,
};

function checkedNames(): string[][] {
  return hostCall.mock.calls.filter(([cmd]) => cmd === "check_tmux_sessions_batch").map(([, args]) => args?.sessionNames as string[]);
}

const record = (status: AgentStatus, timestamp = Date.now()): DetectionResult => ({
  status,
  confidence: 0.6,
  source: "screen-analysis",
  timestamp,
});

let store: TerminalStatusContextValue;
let writes: StatusMap[];

function Probe() {
  store = useTerminalStatusContext();
  const { statuses } = store;
  useEffect(() => void writes.push(statuses), [statuses]);
  return null;
}

function mount(children?: ReactNode) {
  return render(
    <TerminalStatusProvider>
      <Probe />
      {children}
    </TerminalStatusProvider>,
  );
}

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

beforeEach(() => {
  vi.useFakeTimers();
  Object.assign(host, { sessions: new Set(), panes: {}, failOn: undefined, delayMs: 0 });
  writes = [];
  hostCall.mockReset();
  hostCall.mockImplementation(async (cmd, args) => {
    if (host.delayMs) await new Promise((resolve) => setTimeout(resolve, host.delayMs));
    if (cmd === host.failOn) throw { code: "TMUX_ERROR", message: "tmux is gone" };
    const names = args?.sessionNames as string[];
    if (cmd === "check_tmux_sessions_batch") return names.filter((name) => host.sessions.has(name));
    return Object.fromEntries(names.filter((name) => name in host.panes).map((name) => [name, host.panes[name]]));
  });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

test("outside the provider the accessor fails at once", () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  expect(() => renderHook(() => useTerminalStatusContext())).toThrow(
    "useTerminalStatusContext must be used within a TerminalStatusProvider",
  );
});

describe("live updates", () => {
  test("a burst for one agent is written once, 200 ms after its last update, with the last record", async () => {
    mount();
    const initialWrites = writes.length;
    act(() => store.updateStatus("a", record("busy")));
    await advance(50);
    act(() => store.updateStatus("a", record("waiting_input")));
    await advance(50);
    const last = record("idle");
    act(() => store.updateStatus("a", last));
    await advance(199);
    expect(store.getResult("a")).toBeNull();
    await advance(1);
    expect(store.getResult("a")).toBe(last);
    expect(store.getStatus("a")).toBe("idle");
    expect(writes.length - initialWrites).toBe(1);
  });

  test("agents are debounced independently", async () => {
    mount();
    act(() => store.updateStatus("b", record("busy")));
    await advance(150);
    act(() => store.updateStatus("a", record("busy")));
    await advance(50);
    expect([store.getStatus("a"), store.getStatus("b")]).toEqual(["idle", "busy"]);
    await advance(150);
    expect(store.getStatus("a")).toBe("busy");
  });

  test("setTerminated writes at once; an update already pending still lands on top", async () => {
    mount();
    act(() => store.updateStatus("a", record("busy")));
    await advance(50);
    act(() => store.setTerminated("a"));
    expect(store.getResult("a")).toMatchObject({ status: "terminated", confidence: 1, source: "manual" });
    expect(store.isSessionActive("a")).toBe(false);
    await advance(150);
    expect(store.getStatus("a")).toBe("busy");
    expect(store.isSessionActive("a")).toBe(true);
  });

  test("removeAgent forgets the status and a pending update", async () => {
    mount();
    act(() => {
      store.setTerminated("a");
      store.updateStatus("a", record("busy"));
      store.removeAgent("a");
    });
    await advance(500);
    expect(store.getResult("a")).toBeNull();
    expect(store.getStatus("a")).toBe("idle");
    expect(store.isSessionActive("a")).toBe(true);
  });
});

describe("the agent programs' own events", () => {
  const report = (event: string, agent = "a") => act(() => (isAgentEvent(event) ? store.applyEvent(agent, event) : undefined));

  test("each event sets its status at once; names the store does not know are none of its events", async () => {
    mount();
    await advance(0);
    const cases: [string, AgentStatus][] = [
      ["UserPromptSubmit", "busy"],
      ["PermissionRequest", "waiting_input"],
      ["Interrupt", "idle"],
      ["UserPromptSubmit", "busy"],
      ["Stop", "idle"],
    ];
    for (const [event, status] of cases) {
      report(event);
      expect(store.getResult("a")).toMatchObject({ status, source: "agent-event" });
    }
    report("Notification");
    report("constructor");
    expect(store.getStatus("a")).toBe("idle");
  });

  test("the screen lagging behind an event is overruled; a screen that changed after it corrects it once the lead is over", async () => {
    mount();
    await advance(0);
    act(() => store.updateStatus("a", record("busy")));
    await advance(200);
    report("PermissionRequest");
    const asked = Date.now();
    // The screen before the question was drawn, read again after the event, does not overrule it.
    act(() => store.updateStatus("a", record("busy", asked - 100)));
    await advance(200);
    act(() => store.updateStatus("a", record("busy", Date.now())));
    await advance(200);
    expect(store.getStatus("a")).toBe("waiting_input");
    // The question drawn, then answered at once: the change waits out the event's lead.
    act(() => store.updateStatus("a", record("waiting_input", Date.now())));
    await advance(200);
    act(() => store.updateStatus("a", record("busy", Date.now())));
    await advance(200);
    expect(store.getStatus("a")).toBe("waiting_input");
    await advance(EVENT_LEAD_MS - 800);
    expect(store.getStatus("a")).toBe("busy");

    // After the lead a change of the screen corrects the status at once: a turn stopped with Esc that sent no event.
    report("UserPromptSubmit");
    await advance(EVENT_LEAD_MS);
    act(() => store.updateStatus("a", record("idle", Date.now())));
    await advance(200);
    expect(store.getStatus("a")).toBe("idle");
  });

  test("a report of a hook that ran before the last one's is dropped", async () => {
    mount();
    await advance(0);
    const ran = Date.now();
    act(() => store.applyEvent("a", "Stop", ran + 5));
    act(() => store.applyEvent("a", "UserPromptSubmit", ran));
    expect(store.getStatus("a")).toBe("idle");
    act(() => store.applyEvent("a", "UserPromptSubmit", ran + 6));
    expect(store.getStatus("a")).toBe("busy");
  });

  test("a screen that keeps giving the reading it gave before an event never overrules the event", async () => {
    mount();
    await advance(0);
    act(() => store.updateStatus("a", record("busy")));
    await advance(200);
    report("Interrupt");
    for (let poll = 0; poll < 3; poll++) {
      await advance(3000);
      act(() => store.updateStatus("a", record("busy", Date.now())));
    }
    await advance(200);
    expect(store.getStatus("a")).toBe("idle");
  });

  // A question asked and answered between two polls: the poll never saw it, only that the pane changed.
  test.each([
    { after: "Running the command… (4s)", status: "busy" },
    { after: "Thinking… (1s)", status: "waiting_input" },
  ] as const)("a snapshot after an event, reading what the last one read, of the pane now showing $after: $status", async ({ after, status }) => {
    mount();
    host.sessions.add("a");
    host.panes = { a: { content: "Thinking… (1s)", currentCommand: "claude" } };
    act(() => store.registerAgent("a", "claude-code-cli"));
    await advance(3000);
    expect(store.getResult("a")).toMatchObject({ status: "busy", source: "tmux-snapshot" });
    await advance(100);
    report("PermissionRequest");
    host.panes = { a: { content: after, currentCommand: "claude" } };
    await advance(2900);
    expect(checkedNames()).toHaveLength(2);
    expect(store.getStatus("a")).toBe(status);
  });

  // The screen shows work for a moment after the event, then what the event said: the question drawn, the turn's end.
  test.each([
    { before: "idle", event: "PermissionRequest", settles: "waiting_input" },
    { before: "waiting_input", event: "Stop", settles: "idle" },
  ] as const)("a reading held for the lead is dropped when the screen reads otherwise before the lead is over ($event)", async ({ before, event, settles }) => {
    mount();
    await advance(0);
    act(() => store.updateStatus("a", record(before)));
    await advance(200);
    report(event);
    act(() => store.updateStatus("a", record("busy", Date.now())));
    await advance(400);
    act(() => store.updateStatus("a", record(settles, Date.now())));
    await advance(2 * EVENT_LEAD_MS);
    expect(store.getStatus("a")).toBe(settles);
  });

  test("a reading held for the lead does not land while the question's reading waits out the debounce", async () => {
    mount();
    await advance(0);
    act(() => store.updateStatus("a", record("idle")));
    await advance(200);
    report("PermissionRequest");
    act(() => store.updateStatus("a", record("busy", Date.now())));
    await advance(EVENT_LEAD_MS - 100);
    act(() => store.updateStatus("a", record("waiting_input", Date.now())));
    const seen = new Set<AgentStatus>();
    for (let ms = 0; ms < 400; ms += 10) {
      await advance(10);
      seen.add(store.getStatus("a"));
    }
    expect([...seen]).toEqual(["waiting_input"]);
  });

  test("a reading held for the lead is dropped when the next event comes first, and readings that agree pass", async () => {
    mount();
    await advance(0);
    report("UserPromptSubmit");
    act(() => store.updateStatus("a", record("idle", Date.now())));
    await advance(300);
    report("PermissionRequest");
    await advance(2 * EVENT_LEAD_MS);
    expect(store.getStatus("a")).toBe("waiting_input");
    const agreeing = record("waiting_input", Date.now());
    act(() => store.updateStatus("a", agreeing));
    await advance(200);
    expect(store.getResult("a")).toBe(agreeing);
  });
});

describe("session monitor", () => {
  test("with no agent registered it never asks the host", async () => {
    mount();
    await advance(9000);
    expect(hostCall).not.toHaveBeenCalled();
  });

  test("an agent whose session never existed reads idle until a poll, then terminated", async () => {
    mount();
    act(() => store.registerAgent("a", "claude-code-cli"));
    expect(store.getStatus("a")).toBe("idle");
    await advance(3000);
    expect(store.getResult("a")).toMatchObject({ status: "terminated", confidence: 1, source: "session-check" });
    expect(checkedNames()).toEqual([["a"]]);
  });

  test("fresh live records are left alone; stale ones are checked and classified", async () => {
    mount();
    const firstPoll = Date.now() + 3000;
    act(() => {
      store.registerAgent("fresh", "claude-code-cli");
      store.registerAgent("stale", "claude-code-cli");
      store.updateStatus("fresh", record("busy", firstPoll - 1500));
      store.updateStatus("stale", record("busy", firstPoll - 2500));
    });
    host.sessions = new Set(["fresh", "stale"]);
    host.panes = { stale: { content: "Overwrite? [Y/n]", currentCommand: "claude" } };
    await advance(3000);
    expect(checkedNames()).toEqual([["stale"]]);
    expect(hostCall).toHaveBeenLastCalledWith("get_tmux_pane_snapshots_batch", { sessionNames: ["stale"] });
    expect(store.getResult("stale")).toMatchObject({ status: "waiting_input", source: "tmux-snapshot", confidence: 0.75 });
    expect(store.getStatus("fresh")).toBe("busy");
  });

  test("a session-check record is checked at every poll, and a revived session is classified again", async () => {
    host.delayMs = 1500;
    mount();
    act(() => store.registerAgent("a", "claude-code-cli"));
    await advance(4500);
    expect(store.getResult("a")).toMatchObject({ status: "terminated", source: "session-check" });

    host.sessions.add("a");
    host.panes = { a: { content: "Thinking…", currentCommand: "claude" } };
    await advance(1500);
    expect(checkedNames()).toHaveLength(2);
    await advance(3000);
    expect(store.getResult("a")).toMatchObject({ status: "busy", source: "tmux-snapshot" });
  });

  test("a snapshot the host answered late does not make the next poll skip the agent", async () => {
    host.delayMs = 700;
    mount();
    host.sessions.add("a");
    host.panes = { a: { content: "Thinking…", currentCommand: "claude" } };
    act(() => store.registerAgent("a", "claude-code-cli"));
    await advance(4400);
    expect(store.getResult("a")).toMatchObject({ status: "busy", source: "tmux-snapshot" });

    // The next poll comes 1.6 s after that snapshot was written.
    host.panes = { a: { content: "Overwrite? [Y/n]", currentCommand: "claude" } };
    await advance(3000);
    expect(checkedNames()).toHaveLength(2);
    expect(store.getStatus("a")).toBe("waiting_input");
  });

  test("agents followed in the background are polled until their session is found gone, and again once a live record comes", async () => {
    mount();
    host.sessions = new Set(["live"]);
    host.panes = { live: { content: "$ ", currentCommand: "bash" } };
    act(() => {
      store.followInBackground(new Map(["live", "gone", "shown"].map((id) => [id, { agentType: "terminal" as const }])));
      // A row on screen keeps its every-poll check even when it is gone.
      store.registerAgent("shown", "terminal");
    });
    await advance(3000);
    expect(checkedNames()).toEqual([["shown", "live", "gone"]]);
    expect(["live", "gone", "shown"].map((id) => store.getStatus(id))).toEqual(["idle", "terminated", "terminated"]);

    await advance(3000);
    expect(checkedNames()[1]).toEqual(["shown", "live"]);

    // Started again from this window: its terminal reports, and the poll follows it again.
    host.sessions.add("gone");
    host.panes.gone = { content: "$ ", currentCommand: "bash" };
    act(() => store.updateStatus("gone", record("busy", Date.now() - 5000)));
    await advance(3000);
    expect(checkedNames()[2]).toEqual(["shown", "live", "gone"]);
    expect(store.getResult("gone")).toMatchObject({ status: "idle", source: "tmux-snapshot" });

    act(() => store.followInBackground(new Map()));
    await advance(3000);
    expect(checkedNames()[3]).toEqual(["shown"]);
  });

  test("a poll's findings for many agents reach readers as one change, and a session found gone again changes nothing", async () => {
    mount();
    const agents = Array.from({ length: 500 }, (_, index) => `a${index}`);
    host.sessions = new Set(agents.slice(0, 250));
    host.panes = Object.fromEntries(agents.slice(0, 250).map((id) => [id, { content: "$ ", currentCommand: "bash" }]));
    act(() => agents.forEach((id) => store.registerAgent(id, "terminal")));
    let changes = 0;
    store.subscribe(() => changes++);
    await advance(3000);
    // One for the sessions gone, one for the snapshots of those alive.
    expect(changes).toBe(2);
    expect(agents.map((id) => store.getStatus(id))).toEqual(agents.map((_, index) => (index < 250 ? "idle" : "terminated")));

    host.sessions = new Set();
    await advance(3000);
    expect(changes).toBe(3);
    expect(agents.every((id) => store.getStatus(id) === "terminated")).toBe(true);
    await advance(3000);
    expect(changes).toBe(3);
  });

  test("a manual termination is checked again once it is 2000 ms old", async () => {
    mount();
    host.sessions.add("a");
    host.panes = { a: { content: "$ ", currentCommand: "zsh" } };
    act(() => store.registerAgent("a", "terminal"));
    await advance(1500);
    act(() => store.setTerminated("a"));
    await advance(1500);
    expect(store.getStatus("a")).toBe("terminated");
    await advance(3000);
    expect(store.getStatus("a")).toBe("idle");
  });

  test("a snapshot missing from the answer leaves that agent's status as it was", async () => {
    mount();
    host.sessions = new Set(["a", "b"]);
    host.panes = { b: { content: "", currentCommand: "zsh" } };
    act(() => {
      store.registerAgent("a", "terminal");
      store.registerAgent("b", "terminal");
      store.updateStatus("a", record("busy", 0));
    });
    await advance(3000);
    expect(store.getResult("a")).toMatchObject({ status: "busy", source: "screen-analysis" });
    expect(store.getResult("b")).toMatchObject({ status: "idle", source: "tmux-snapshot" });
  });

  test.each(["check_tmux_sessions_batch", "get_tmux_pane_snapshots_batch"])(
    "a failing %s is logged, changes nothing more, and the next poll tries again",
    async (failOn) => {
      const error = vi.spyOn(console, "error").mockImplementation(() => {});
      mount();
      host.sessions.add("alive");
      host.panes = { alive: { content: "", currentCommand: "zsh" } };
      host.failOn = failOn;
      act(() => {
        store.registerAgent("gone", "terminal");
        store.registerAgent("alive", "terminal");
      });
      await advance(3000);
      expect(error).toHaveBeenCalledWith("[TerminalStatusContext] Background poll error:", {
        code: "TMUX_ERROR",
        message: "tmux is gone",
      });
      expect(store.getResult("alive")).toBeNull();
      expect(store.getStatus("gone")).toBe(failOn === "check_tmux_sessions_batch" ? "idle" : "terminated");

      host.failOn = undefined;
      await advance(3000);
      expect(store.getResult("alive")).toMatchObject({ status: "idle", source: "tmux-snapshot" });
    },
  );

  test("agents of a remote host are polled in one call per host; out of reach they read unreachable, never terminated", async () => {
    const remote = { reachable: true, sessions: new Set(["r1"]) };
    const local = hostCall.getMockImplementation()!;
    hostCall.mockImplementation(async (cmd, args) => {
      if (cmd !== "poll_remote_sessions") return local(cmd, args);
      if (!remote.reachable) throw { code: "HOST_UNREACHABLE", message: "Connection refused" };
      const alive = (args?.sessionNames as string[]).filter((name) => remote.sessions.has(name));
      return { alive, panes: Object.fromEntries(alive.map((name) => [name, { content: "$ ", currentCommand: "bash" }])) };
    });
    host.sessions.add("l1");
    host.panes.l1 = { content: "$ ", currentCommand: "bash" };
    mount();
    act(() => {
      store.registerAgent("l1", "terminal");
      store.registerAgent("r1", "terminal", "testhost");
      store.registerAgent("r2", "terminal", "testhost");
      store.registerAgent("s1", "terminal", "newhost");
    });
    await advance(3000);
    const remoteCalls = () => hostCall.mock.calls.filter(([cmd]) => cmd === "poll_remote_sessions").map(([, args]) => args);
    expect(remoteCalls()).toEqual([
      { host: "testhost", sessionNames: ["r1", "r2"] },
      { host: "newhost", sessionNames: ["s1"] },
    ]);
    expect(checkedNames()).toEqual([["l1"]]);
    expect(["l1", "r1", "r2", "s1"].map((id) => store.getStatus(id))).toEqual(["idle", "idle", "terminated", "terminated"]);

    remote.reachable = false;
    await advance(3000);
    expect(store.getResult("r1")).toMatchObject({ status: "unreachable", source: "session-check", reason: "Connection refused" });
    expect(store.isSessionActive("r1")).toBe(true);
    expect(store.getStatus("l1")).toBe("idle");

    remote.reachable = true;
    await advance(3000);
    expect(store.getStatus("r1")).toBe("idle");
  });

  test("an agent keeps the type it was first registered with", async () => {
    mount();
    host.sessions.add("a");
    host.panes = { a: { content: "Choose?\n> 1. left\n  2. right", currentCommand: "node" } };
    act(() => {
      store.registerAgent("a", "terminal");
      store.registerAgent("a", "codex-cli");
    });
    await advance(3000);
    // The terminal's default indicators include ">"; codex's do not.
    expect(store.getStatus("a")).toBe("waiting_input");
  });

  test("unregistering stops the polls but keeps the status", async () => {
    mount();
    act(() => store.registerAgent("a", "terminal"));
    await advance(3000);
    act(() => store.unregisterAgent("a"));
    host.sessions.add("a");
    await advance(6000);
    expect(checkedNames()).toHaveLength(1);
    act(() => store.registerAgent("a", "terminal"));
    expect(store.getStatus("a")).toBe("terminated");
  });

  // Each host call takes 1000 ms: the first poll checks at 3000 and asks for snapshots at 4000.
  test.each([
    { unmountAt: 3500, calls: ["check_tmux_sessions_batch"] },
    { unmountAt: 4500, calls: ["check_tmux_sessions_batch", "get_tmux_pane_snapshots_batch"] },
  ])("unmounting at $unmountAt drops pending updates, stops polling and discards the poll in flight", async ({ unmountAt, calls }) => {
    host.delayMs = 1000;
    host.sessions.add("a");
    host.panes = { a: { content: "", currentCommand: "zsh" } };
    const { unmount } = mount();
    act(() => store.registerAgent("a", "terminal"));
    await advance(unmountAt);
    act(() => store.updateStatus("a", record("busy")));
    unmount();
    await advance(10_000);
    expect(hostCall.mock.calls.map(([cmd]) => cmd)).toEqual(calls);
    expect(store.getResult("a")).toBeNull();
  });
});

describe("agent rows", () => {
  function Row({ id, type }: { id?: string; type: AgentType }) {
    const status = useAgentStatus(id, type);
    return <span data-testid={id ?? "none"}>{status}</span>;
  }

  test("a row is followed while it is mounted", async () => {
    const { rerender } = mount(<Row id="a" type="terminal" />);
    expect(screen.getByTestId("a").textContent).toBe("idle");
    await advance(0);
    expect(screen.getByTestId("a").textContent).toBe("terminated");

    rerender(
      <TerminalStatusProvider>
        <Probe />
        <Row id="b" type="terminal" />
      </TerminalStatusProvider>,
    );
    await advance(3000);
    expect(checkedNames().at(-1)).toEqual(["b"]);
  });

  test("without an agent id a row reads terminated", () => {
    mount(<Row type="terminal" />);
    expect(screen.getByTestId("none").textContent).toBe("terminated");
  });

  test.each([
    { status: "idle", color: "oklch(0.723 0.219 149.579)", pulse: false },
    { status: "busy", color: "oklch(0.623 0.214 259.815)", pulse: false },
    { status: "waiting_input", color: "oklch(0.627 0.265 303.9)", pulse: true },
    { status: "terminated", color: "oklch(0.637 0.237 25.331)", pulse: false },
  ] as const)("the $status dot", ({ status, color, pulse }) => {
    render(<AgentStatusDot status={status} />);
    const dot = screen.getByRole("img");
    expect(dot.style.backgroundColor).toBe(color);
    expect(dot.classList.contains("animate-pulse")).toBe(pulse);
  });

  test("an agent whose host is out of reach has a ring of its own", () => {
    render(<AgentStatusDot status="unreachable" />);
    const dot = screen.getByRole("img", { name: "Host unreachable" });
    expect(dot.style.backgroundColor).toBe("");
    expect(dot.style.border).toContain("solid");
  });
});
