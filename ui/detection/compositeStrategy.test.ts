import { afterEach, beforeEach, describe, expect, expectTypeOf, test, vi } from "vitest";
import type { Terminal } from "@xterm/xterm";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { agentTypeRegistry } from "../agents/agentTypeRegistry";
import { CompositeStrategy } from "./compositeStrategy";
import { createDetectionStrategy } from "./createDetectionStrategy";
import { FakeTerminal } from "../testing/fakeTerminal";
import { StatusListeners, type DetectionStrategy, type DetectionTerminal } from "./strategy";
import { DEFAULT_DETECTION_CONFIG, type AgentStatus, type DetectionResult } from "./types";

/** A child whose record the test sets by hand. */
class StubStrategy implements DetectionStrategy {
  record: DetectionResult;
  readonly initialize = vi.fn();
  readonly onData = vi.fn();
  readonly reset = vi.fn(() => this.listeners.notify(this.record));
  readonly dispose = vi.fn();
  private readonly listeners = new StatusListeners();

  constructor(
    readonly name: string,
    readonly priority: number,
    status: AgentStatus = "idle",
    confidence = 0.5,
  ) {
    this.record = { status, confidence, source: name, timestamp: 0 };
  }

  getStatus = () => this.record;
  onStatusChange = (listener: (result: DetectionResult) => void) => this.listeners.add(listener);

  change(status: AgentStatus, confidence = this.record.confidence): void {
    this.record = { ...this.record, status, confidence };
    this.listeners.notify(this.record);
  }
}

describe("CompositeStrategy merge", () => {
  test.each([
    { name: "no OSC 133 yet: the agent's screen analysis", children: [["osc133", 100, "idle", 0.1], ["screen-analysis", 50, "busy", 0.6]], source: "screen-analysis" },
    { name: "with OSC 133: it beats a busy screen analysis", children: [["osc133", 100, "busy", 0.9], ["screen-analysis", 50, "busy", 0.6]], source: "osc133" },
    { name: "with OSC 133: a prompt on screen still wins", children: [["osc133", 100, "idle", 0.9], ["screen-analysis", 50, "waiting_input", 0.8]], source: "screen-analysis" },
    { name: "plain terminal without OSC 133: silence", children: [["osc133", 100, "idle", 0.1], ["silence", 75, "busy", 0.5]], source: "silence" },
    { name: "plain terminal with OSC 133", children: [["osc133", 100, "idle", 0.9], ["silence", 75, "busy", 0.5]], source: "osc133" },
    { name: "within the margin, the higher priority wins", children: [["low", 10, "idle", 0.55], ["high", 20, "busy", 0.5]], source: "high" },
    { name: "a lead of more than the margin beats priority", children: [["high", 20, "idle", 0.3], ["low", 10, "busy", 0.45]], source: "low" },
    { name: "a prompt below 0.6 confidence does not jump the queue", children: [["a", 20, "busy", 0.9], ["b", 10, "waiting_input", 0.59]], source: "a" },
    { name: "an earlier prompt is not displaced by a later one", children: [["a", 30, "busy", 0.1], ["b", 20, "waiting_input", 0.6], ["c", 10, "waiting_input", 0.65]], source: "b" },
  ] as const)("$name", ({ children, source }) => {
    const composite = new CompositeStrategy(children.map(([name, priority, status, confidence]) => new StubStrategy(name, priority, status, confidence)));
    expect(composite.getStatus().source).toBe(source);
  });

  test("children are ordered by priority whatever order they are given in, ties keeping their order", () => {
    const [low, first, second] = [new StubStrategy("low", 1), new StubStrategy("first", 5), new StubStrategy("second", 5)];
    const composite = new CompositeStrategy([low, first, second]);
    composite.onData("x");
    expect(composite.getStatus().source).toBe("first");
    expect(first.onData.mock.invocationCallOrder[0]).toBeLessThan(second.onData.mock.invocationCallOrder[0]);
    expect(second.onData.mock.invocationCallOrder[0]).toBeLessThan(low.onData.mock.invocationCallOrder[0]);
  });

  test("without children it reports busy with no confidence", () => {
    expect(new CompositeStrategy([]).getStatus()).toMatchObject({ status: "busy", confidence: 0, source: "composite" });
  });
});

describe("CompositeStrategy lifecycle", () => {
  test("initialises every child with the same terminal and the merged configuration", () => {
    const children = [new StubStrategy("a", 2), new StubStrategy("b", 1)];
    const terminal = new FakeTerminal();
    new CompositeStrategy(children).initialize(terminal, { idleThresholdMs: 500 });
    for (const child of children) {
      expect(child.initialize).toHaveBeenCalledWith(terminal, { ...DEFAULT_DETECTION_CONFIG, idleThresholdMs: 500 });
    }
  });

  test("notifies once per child change, even when the merged record stays the same", () => {
    const [winner, loser] = [new StubStrategy("winner", 2, "busy", 0.9), new StubStrategy("loser", 1)];
    const composite = new CompositeStrategy([winner, loser]);
    composite.initialize(new FakeTerminal());
    const listener = vi.fn();
    composite.onStatusChange(listener);
    loser.change("busy");
    loser.change("idle");
    winner.change("idle");
    expect(listener.mock.calls.map(([result]) => [result.source, result.status])).toEqual([
      ["winner", "busy"],
      ["winner", "busy"],
      ["winner", "idle"],
    ]);
  });

  test("reset resets each child; dispose disposes them and stops listening", () => {
    const children = [new StubStrategy("a", 2), new StubStrategy("b", 1)];
    const composite = new CompositeStrategy(children);
    composite.initialize(new FakeTerminal());
    const listener = vi.fn();
    composite.onStatusChange(listener);
    composite.reset();
    expect(listener).toHaveBeenCalledTimes(2);

    composite.dispose();
    for (const child of children) expect(child.dispose).toHaveBeenCalled();
    children[0].change("busy");
    expect(listener).toHaveBeenCalledTimes(2);
  });
});

describe("createDetectionStrategy", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test("the terminal widget itself fits the interface the strategies attach to", () => {
    expectTypeOf<Terminal>().toExtend<DetectionTerminal>();
  });

  test.each([
    { type: "terminal", source: "silence" },
    { type: "claude-code-cli", source: "screen-analysis" },
    { type: "codex-cli", source: "screen-analysis" },
  ] as const)("$type gets a fresh composite led by $source", ({ type, source }) => {
    const strategy = createDetectionStrategy(agentTypeRegistry[type].detection);
    expect(strategy).toBeInstanceOf(CompositeStrategy);
    expect(strategy).not.toBe(createDetectionStrategy(agentTypeRegistry[type].detection));
    strategy.initialize(new FakeTerminal(), agentTypeRegistry[type].detection.config);
    expect(strategy.getStatus()).toMatchObject({ status: "idle", source });
    strategy.dispose();
  });

  test("an agent type follows OSC 133 once it arrives, except while a prompt is on screen", async () => {
    const terminal = new FakeTerminal(80, 24);
    const strategy = createDetectionStrategy(agentTypeRegistry["claude-code-cli"].detection);
    strategy.initialize(terminal, agentTypeRegistry["claude-code-cli"].detection.config);
    await vi.advanceTimersByTimeAsync(500);

    terminal.osc(133, "C");
    strategy.onData("running the tests\r\n");
    await vi.advanceTimersByTimeAsync(20);
    expect(strategy.getStatus()).toMatchObject({ status: "busy", source: "osc133" });

    const permission = readFileSync(join(import.meta.dirname, "fixtures", "claude-permission.txt"), "utf8");
    strategy.onData(permission.replace(/\n/g, "\r\n"));
    await vi.advanceTimersByTimeAsync(600);
    expect(strategy.getStatus()).toMatchObject({ status: "waiting_input", source: "screen-analysis" });
    strategy.dispose();
  });

  test("a plain terminal goes idle after 5000 ms of quiet", async () => {
    const strategy = createDetectionStrategy(agentTypeRegistry.terminal.detection);
    strategy.initialize(new FakeTerminal(), agentTypeRegistry.terminal.detection.config);
    await vi.advanceTimersByTimeAsync(500);
    strategy.onData("make\r\n");
    expect(strategy.getStatus().status).toBe("busy");
    await vi.advanceTimersByTimeAsync(4999);
    expect(strategy.getStatus().status).toBe("busy");
    await vi.advanceTimersByTimeAsync(1);
    expect(strategy.getStatus().status).toBe("idle");
  });
});
