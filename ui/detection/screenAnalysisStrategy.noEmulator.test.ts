import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { FakeTerminal } from "../testing/fakeTerminal";
import { ScreenAnalysisStrategy } from "./screenAnalysisStrategy";

vi.mock("@xterm/headless", () => ({
  default: {
    Terminal: class {
      constructor() {
        throw new Error("no emulator here");
      }
    },
  },
}));

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

test("without its off-screen emulator it still tells busy from idle, and sees no prompts", async () => {
  const strategy = new ScreenAnalysisStrategy();
  strategy.initialize(new FakeTerminal(), { idleThresholdMs: 500 });
  const listener = vi.fn();
  strategy.onStatusChange(listener);
  await vi.advanceTimersByTimeAsync(500);

  strategy.onData("Continue? (y/n)");
  await vi.advanceTimersByTimeAsync(20);
  expect(strategy.getStatus().status).toBe("busy");
  await vi.advanceTimersByTimeAsync(500);
  expect(listener.mock.calls.map(([result]) => result.status)).toEqual(["busy", "idle"]);
  expect(console.warn).toHaveBeenCalled();
});
