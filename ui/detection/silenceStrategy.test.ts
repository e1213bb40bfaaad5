import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { FakeTerminal } from "../testing/fakeTerminal";
import { SilenceStrategy } from "./silenceStrategy";

function start(config?: { silenceThresholdMs: number }) {
  const strategy = new SilenceStrategy();
  strategy.initialize(new FakeTerminal(), config);
  const listener = vi.fn();
  strategy.onStatusChange(listener);
  return { strategy, listener, statuses: () => listener.mock.calls.map(([result]) => result.status) };
}

describe("SilenceStrategy", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test("output while settling is not work", () => {
    const { strategy, listener } = start();
    for (let t = 0; t < 500; t += 100) {
      strategy.onData("redraw");
      vi.advanceTimersByTime(100);
    }
    expect(listener).not.toHaveBeenCalled();
    expect(strategy.getStatus()).toMatchObject({ status: "idle", confidence: 0.5, source: "silence" });
  });

  test("busy while output flows, idle after 5000 ms of quiet, busy again on new output", () => {
    const { strategy, statuses } = start();
    vi.advanceTimersByTime(500);
    strategy.onData("a");
    vi.advanceTimersByTime(4000);
    strategy.onData("b");
    vi.advanceTimersByTime(4999);
    expect(statuses()).toEqual(["busy"]);
    vi.advanceTimersByTime(1);
    expect(statuses()).toEqual(["busy", "idle"]);
    strategy.onData("c");
    expect(statuses()).toEqual(["busy", "idle", "busy"]);
  });

  test("the quiet time is configurable, and the record carries the last output's time", () => {
    const { strategy, statuses } = start({ silenceThresholdMs: 1000 });
    vi.advanceTimersByTime(600);
    strategy.onData("x");
    const outputTime = Date.now();
    vi.advanceTimersByTime(1000);
    expect(statuses()).toEqual(["busy", "idle"]);
    expect(strategy.getStatus().timestamp).toBe(outputTime);
  });

  test("reset goes idle, notifies, and settles again", () => {
    const { strategy, statuses } = start();
    vi.advanceTimersByTime(500);
    strategy.onData("x");
    strategy.reset();
    expect(statuses()).toEqual(["busy", "idle"]);
    strategy.onData("redraw after reset");
    vi.advanceTimersByTime(10_000);
    expect(statuses()).toEqual(["busy", "idle"]);
  });
});
