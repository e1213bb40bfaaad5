import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { FakeTerminal } from "../testing/fakeTerminal";
import { Osc133Strategy } from "./osc133Strategy";

function start(config?: { enableOsc133: boolean }) {
  const terminal = new FakeTerminal();
  const strategy = new Osc133Strategy();
  strategy.initialize(terminal, config);
  const listener = vi.fn();
  strategy.onStatusChange(listener);
  return { terminal, strategy, listener };
}

describe("Osc133Strategy", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test.each([
    { payloads: [], status: "idle", confidence: 0.1 },
    { payloads: ["A"], status: "idle", confidence: 0.9 },
    { payloads: ["A", "B"], status: "busy", confidence: 0.9 },
    { payloads: ["B", "C;ls -la"], status: "busy", confidence: 0.9 },
    { payloads: ["C", "D;0"], status: "idle", confidence: 0.9 },
    { payloads: ["Z;unknown"], status: "idle", confidence: 0.9 },
    { payloads: ["C", "P;k=v"], status: "busy", confidence: 0.9 },
  ])("after $payloads: $status at $confidence", ({ payloads, status, confidence }) => {
    const { terminal, strategy } = start();
    for (const payload of payloads) expect(terminal.osc(133, payload)).toBe(true);
    expect(strategy.getStatus()).toMatchObject({ status, confidence, source: "osc133" });
  });

  test("notifies on state changes only, and returns to the prompt 100 ms after a finished command", () => {
    const { terminal, listener } = start();
    terminal.osc(133, "A");
    expect(listener).not.toHaveBeenCalled();
    terminal.osc(133, "C");
    terminal.osc(133, "C");
    expect(listener).toHaveBeenCalledTimes(1);
    expect(listener).toHaveBeenLastCalledWith(expect.objectContaining({ status: "busy" }));

    terminal.osc(133, "D;0");
    expect(listener).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(100);
    expect(listener).toHaveBeenCalledTimes(3);
    expect(listener).toHaveBeenLastCalledWith(expect.objectContaining({ status: "idle" }));
  });

  test("a new command within 100 ms of the last one's end stays busy", () => {
    const { terminal, strategy } = start();
    terminal.osc(133, "D");
    terminal.osc(133, "C");
    vi.advanceTimersByTime(100);
    expect(strategy.getStatus().status).toBe("busy");
  });

  test("when switched off it never listens", () => {
    const { terminal, strategy } = start({ enableOsc133: false });
    expect(terminal.oscHandlers.size).toBe(0);
    expect(strategy.getStatus()).toMatchObject({ status: "idle", confidence: 0.1 });
  });

  test("output only moves the timestamp", () => {
    const { strategy, listener } = start();
    vi.setSystemTime(5000);
    strategy.onData("hello");
    expect(strategy.getStatus()).toMatchObject({ status: "idle", timestamp: 5000 });
    expect(listener).not.toHaveBeenCalled();
  });

  test("reset returns to the prompt and keeps the confidence", () => {
    const { terminal, strategy, listener } = start();
    terminal.osc(133, "C");
    strategy.reset();
    expect(listener).toHaveBeenLastCalledWith(expect.objectContaining({ status: "idle", confidence: 0.9 }));
  });

  test("dispose removes the handler and drops the listeners", () => {
    const { terminal, strategy, listener } = start();
    terminal.osc(133, "D");
    listener.mockClear();
    strategy.dispose();
    expect(terminal.oscHandlers.size).toBe(0);
    strategy.reset();
    vi.advanceTimersByTime(100);
    expect(listener).not.toHaveBeenCalled();
  });
});
