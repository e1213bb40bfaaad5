import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { DetectionResult } from "../detection/types";
import { FakeFitAddon, FakeWebglAddon, FakeWidget, ManualResizeObserver, ManualScheduler, resetFakeWidgets } from "../testing/fakeWidget";
import { FakeTerminalHost } from "../testing/fakeTerminalHost";
import { Terminal as Headless } from "@xterm/headless";
import {
  BACKGROUND_FRAME_MS,
  RELEASE_DRAWING,
  TerminalConnection,
  UNPARSED_HIGH,
  UNPARSED_LOW,
  WRITE_SLICE,
  type ConnectionEvents,
  type WidgetParts,
} from "./terminalConnection";

vi.mock("@xterm/xterm", async () => ({ Terminal: (await import("../testing/fakeWidget")).FakeWidget }));
vi.mock("@xterm/addon-fit", async () => ({ FitAddon: (await import("../testing/fakeWidget")).FakeFitAddon }));
vi.mock("@xterm/addon-webgl", async () => ({ WebglAddon: (await import("../testing/fakeWidget")).FakeWebglAddon }));

// A strategy that records what it is fed, so the hand-off can be checked.
const strategy = vi.hoisted(() => ({
  fed: [] as string[],
  disposed: 0,
  listener: null as ((result: unknown) => void) | null,
}));
vi.mock("../detection/createDetectionStrategy", () => ({
  createDetectionStrategy: () => ({
    name: "recording",
    priority: 1,
    initialize() {},
    onData: (text: string) => strategy.fed.push(text),
    getStatus: () => ({ status: "idle", confidence: 0.5, source: "recording", timestamp: 1 }),
    onStatusChange(listener: (result: unknown) => void) {
      strategy.listener = listener;
      return () => (strategy.listener = null);
    },
    reset() {},
    dispose: () => strategy.disposed++,
  }),
}));

const target = { agentId: "co_zAgent1", agentType: "terminal", cwd: "/srv/api", agentName: "" };
const settle = () => new Promise((done) => setTimeout(done, 0));

let host: FakeTerminalHost;
let scheduler: ManualScheduler;
let events: ConnectionEvents & { statuses: [string, DetectionResult][]; ready: number; exits: string[] };
let container: HTMLElement;

beforeEach(() => {
  resetFakeWidgets();
  Object.assign(strategy, { fed: [], disposed: 0, listener: null });
  ManualResizeObserver.observers = [];
  globalThis.ResizeObserver = ManualResizeObserver as unknown as typeof ResizeObserver;
  scheduler = new ManualScheduler();
  scheduler.install();
  host = new FakeTerminalHost();
  const statuses: [string, DetectionResult][] = [];
  const exits: string[] = [];
  events = {
    statuses,
    exits,
    ready: 0,
    onReady: () => events.ready++,
    onExit: (agentId) => exits.push(agentId),
    updateStatus: (agentId, result) => statuses.push([agentId, result]),
    onWidget: () => {},
    onRetain: () => {},
  };
  container = document.createElement("div");
});
afterEach(() => vi.restoreAllMocks());

async function started(connection = new TerminalConnection(target, events)) {
  const teardown = await connection.start(container);
  return { connection, teardown, widget: FakeWidget.made.at(-1)!, pty: host.ptys.at(-1)! };
}

describe("start", () => {
  test("asks the host in one call for the session's tmux client at the fitted size", async () => {
    FakeFitAddon.proposed = { cols: 132, rows: 40 };
    await started(new TerminalConnection({ ...target, agentName: "Backend" }, events));
    expect(host.calls.filter((call) => !call.cmd.startsWith("pty.read") && call.cmd !== "pty.exitstatus")).toEqual([
      {
        cmd: "pty.spawn_session",
        args: {
          request: { name: "Backend", cwd: "/srv/api", cols: 132, rows: 40, tmuxSessionName: "co_zAgent1", agentType: "terminal", conversation: {} },
        },
      },
    ]);
    expect(events.ready).toBe(1);
    // A strategy that has not looked yet says nothing over what the store holds.
    expect(events.statuses).toEqual([]);
  });

  test("a widget kept from the last start starts the next client at its size at once; a size the fit then finds follows as a resize", async () => {
    document.body.append(container);
    let kept: WidgetParts | null = null;
    events.onRetain = (parts) => (kept = parts);
    const first = await started();
    first.teardown();
    expect(kept).not.toBeNull();

    FakeFitAddon.proposed = { cols: 100, rows: 30 };
    const next = await started(new TerminalConnection({ ...target, agentId: "co_zAgent2" }, events, kept));
    expect(next.widget).toBe(first.widget);
    expect(next.widget.resets).toBe(1);
    const request = host.commands("pty.spawn_session")[1].args.request as { cols: number; rows: number };
    expect([request.cols, request.rows]).toEqual([80, 24]);
    await vi.waitFor(() => expect(host.commands("pty.resize").map((call) => call.args)).toEqual([{ id: next.pty.id, cols: 100, rows: 30 }]));
    container.remove();
  });

  test("an unnamed agent's session is named by its id", async () => {
    await started();
    expect((host.commands("pty.spawn_session")[0].args.request as { name: string }).name).toBe("co_zAgent1");
  });

  test("without WebGL the widget goes on with its default renderer; a lost context drops the add-on", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    FakeWebglAddon.unavailable = true;
    await started();
    expect(warn).toHaveBeenCalledWith("[Terminal] WebGL not available, using canvas renderer:", expect.any(Error));
    expect(events.ready).toBe(1);

    FakeWebglAddon.unavailable = false;
    await started(new TerminalConnection(target, events));
    const webgl = FakeWebglAddon.made.at(-1)!;
    webgl.contextLost.fire();
    expect(warn).toHaveBeenLastCalledWith("[Terminal] WebGL context lost, falling back to canvas renderer");
    expect(webgl.disposed).toBe(true);
  });

  test.each([
    ["a SessionError", { code: "TMUX_NOT_FOUND", message: "tmux is not installed or not in PATH" }],
    ["a plain string", "Program not found: tmux"],
  ])("a start refused with %s rejects with that error value and disposes the widget", async (_, failure) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    host = new FakeTerminalHost({
      "pty.spawn_session": () => {
        throw failure;
      },
    });
    await expect(new TerminalConnection(target, events).start(container)).rejects.toEqual(failure);
    expect(error).toHaveBeenCalledWith("Failed to initialize terminal:", failure);
    expect(FakeWidget.made[0].disposed).toBe(true);
    expect(container.childElementCount).toBe(0);
    expect(events.ready).toBe(0);
  });
});

describe("streams", () => {
  test("the first chunk after a quiet frame is written at once; the rest of that frame in one write", async () => {
    const { widget, pty } = await started();
    const arrive = async (...chunks: string[]) => {
      for (const chunk of chunks) {
        host.output(pty.id, chunk);
        await settle();
      }
    };
    await arrive("l");
    expect(widget.writes).toEqual(["l"]);
    await arrive("s\r\n", "a.txt ", "b.txt\r\n", "$ ");
    expect(widget.writes).toEqual(["l"]);
    scheduler.runFrames();
    expect(widget.writes).toEqual(["l", "s\r\na.txt b.txt\r\n$ "]);
    // Output right after a write still waits for the next frame.
    await arrive("x");
    expect(widget.writes).toHaveLength(2);
    scheduler.runFrames();
    expect(widget.writes).toEqual(["l", "s\r\na.txt b.txt\r\n$ ", "x"]);
    // A frame with nothing to write ends the hold.
    scheduler.runFrames();
    expect(scheduler.pendingFrames).toBe(0);
    await arrive("y");
    expect(widget.writes.at(-1)).toBe("y");

    // Detection gets each written text once, when the web view is idle.
    expect(strategy.fed).toEqual([]);
    scheduler.runIdle();
    expect(strategy.fed).toEqual(["l", "s\r\na.txt b.txt\r\n$ ", "x", "y"]);
  });

  test("a flood stops the reads above the high mark until the widget has parsed below the low one, in slices, losing and reordering nothing", async () => {
    const { widget, pty } = await started();
    const size = 30_000;
    const chunks = Array.from({ length: 12 }, (_, i) => `${i}:`.padEnd(size, "."));
    for (const chunk of chunks) host.output(pty.id, chunk);
    const reads = () => host.commands("pty.read").length;
    const upToHigh = Math.floor(UNPARSED_HIGH / size) + 1;
    await vi.waitFor(() => expect(reads()).toBe(upToHigh));
    await settle();
    expect(reads()).toBe(upToHigh);

    // Written, but not parsed: the reads stay stopped.
    scheduler.runFrames();
    expect(widget.writes.join("")).toBe(chunks.slice(0, upToHigh).join(""));
    await settle();
    expect(reads()).toBe(upToHigh);
    // Parsed down to below the high mark but not the low one: still stopped.
    widget.parse(1);
    expect(widget.unparsed.length).toBeGreaterThan(0);
    await settle();
    expect(size * (upToHigh - 1)).toBeGreaterThan(UNPARSED_LOW);
    expect(reads()).toBe(upToHigh);
    widget.parse();
    await vi.waitFor(() => expect(reads()).toBeGreaterThan(upToHigh));

    while (widget.writes.join("").length < chunks.join("").length) {
      await settle();
      scheduler.runFrames();
      widget.parse();
    }
    expect(widget.writes.join("")).toBe(chunks.join(""));
    expect(Math.max(...widget.writes.map((text) => text.length))).toBe(WRITE_SLICE);
  });

  test("a pane without the keyboard holds its drawing while output streams in, lets go a background frame later or at once when focused, and loses nothing", async () => {
    const connection = new TerminalConnection(target, events);
    connection.setFocused(false);
    const { widget, pty } = await started(connection);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      const arrive = async (chunk: string) => {
        host.output(pty.id, chunk);
        await vi.advanceTimersByTimeAsync(0);
        scheduler.runFrames();
      };
      // What the widget was given, replayed into a real emulator: is its drawing held, and what does it show?
      const emulator = new Headless({ cols: 40, rows: 6, allowProposedApi: true });
      let replayed = 0;
      const replay = async () => {
        let parsed = false;
        for (const text of widget.writes.slice(replayed)) emulator.write(text);
        emulator.write("", () => (parsed = true));
        replayed = widget.writes.length;
        // The emulator parses on timers of its own, which are the test's now.
        while (!parsed) await vi.advanceTimersByTimeAsync(0);
        return emulator.modes.synchronizedOutputMode;
      };
      const lines = () => [0, 1, 2].map((row) => emulator.buffer.active.getLine(row)?.translateToString(true));

      await arrive("building\r\n");
      await arrive("step 2\r\n");
      expect(await replay()).toBe(true);
      await vi.advanceTimersByTimeAsync(BACKGROUND_FRAME_MS - 1);
      expect(await replay()).toBe(true);
      await vi.advanceTimersByTimeAsync(1);
      expect(await replay()).toBe(false);
      expect(lines()).toEqual(["building", "step 2", ""]);

      // Focused in the middle of a hold: drawn at once, and from then on never held.
      await arrive("step 3");
      expect(await replay()).toBe(true);
      connection.setFocused(true);
      expect(await replay()).toBe(false);
      await arrive("\r\nready");
      expect(await replay()).toBe(false);
      expect(lines()).toEqual(["building", "step 2", "step 3"]);
      expect(widget.writes.filter((text) => text === RELEASE_DRAWING)).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });

  test("typing goes to the pseudo-terminal as it comes; resizes only when the size really changes", async () => {
    const { widget, pty } = await started();
    widget.data.fire("l");
    widget.data.fire("s\r");
    await settle();
    expect(host.commands("pty.write").map((call) => call.args)).toEqual([
      { id: pty.id, data: "l" },
      { id: pty.id, data: "s\r" },
    ]);

    const observer = ManualResizeObserver.observers[0];
    FakeFitAddon.fits = 0;
    FakeFitAddon.proposed = { cols: 100, rows: 30 };
    observer.trigger();
    observer.trigger();
    observer.trigger();
    scheduler.runFrames();
    expect(FakeFitAddon.fits).toBe(1);
    observer.trigger();
    scheduler.runFrames();
    await settle();
    expect(FakeFitAddon.fits).toBe(2);
    expect(host.commands("pty.resize").map((call) => call.args)).toEqual([{ id: pty.id, cols: 100, rows: 30 }]);
  });

  test("the tmux client's own exit is reported with the agent id", async () => {
    const { pty } = await started();
    host.exit(pty.id);
    await vi.waitFor(() => expect(events.exits).toEqual(["co_zAgent1"]));
  });
});

describe("teardown", () => {
  test("writes what is left, stops detection, kills only the tmux client, and forgets the widget", async () => {
    const { teardown, widget, pty } = await started();
    host.output(pty.id, "first ");
    await settle();
    host.output(pty.id, "last words");
    await settle();
    const observer = ManualResizeObserver.observers[0];
    observer.trigger();
    teardown();
    expect(widget.writes).toEqual(["first ", "last words"]);
    expect(strategy.disposed).toBe(1);
    expect(observer.disconnected).toBe(true);
    expect(widget.disposed).toBe(true);
    expect(FakeWebglAddon.made[0].disposed).toBe(true);
    // The pending fit and the detector hand-off find nothing any more.
    FakeFitAddon.fits = 0;
    scheduler.runFrames();
    scheduler.runIdle();
    expect(FakeFitAddon.fits).toBe(0);
    expect(strategy.fed).toEqual([]);

    await vi.waitFor(() => expect(pty.killed).toBe(true));
    expect(host.commands("kill_tmux_sessions_batch")).toEqual([]);
    // A client killed here says nothing about the agent.
    await settle();
    expect(events.exits).toEqual([]);
  });

  test("an abort while the host is still answering drops the widget at once and kills the client once it exists", async () => {
    host.hold("pty.spawn_session");
    const abandon = new AbortController();
    const start = new TerminalConnection(target, events).start(container, abandon.signal);
    await vi.waitFor(() => expect(host.commands("pty.spawn_session")).toHaveLength(1));
    abandon.abort();
    expect(FakeWidget.made[0].disposed).toBe(true);
    expect(container.childElementCount).toBe(0);
    host.release("pty.spawn_session");
    await expect(start).rejects.toMatchObject({ name: "AbortError" });
    await vi.waitFor(() => expect(host.ptys[0].killed).toBe(true));
    expect(events.ready).toBe(0);
  });
});
