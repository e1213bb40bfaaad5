// The over-time scoring on small timelines: what counts after a change of
// status, which is the grace a path has to follow it.
import assert from "node:assert/strict";
import { it } from "node:test";
import type { AgentStatus } from "../ui/detection/types";
import { CLAUDE_FLOW } from "./statusSessions";
import { score, type Sample, type Step } from "./statusTimeline";

/** Two steps, the second shown at 10 s and held `heldMs`; every path reads `before` until `lateMs` after it, then idle. */
function secondStepAgreement(second: Partial<Step>, before: AgentStatus, lateMs: number, heldMs = 5000): number | undefined {
  const steps: Step[] = [
    { state: "idle-picker", expected: "idle", shows: () => true },
    { state: "idle-after", expected: "idle", act: () => {}, shows: () => true, ...second },
  ];
  const samples: Sample[] = [];
  const end = 10_000 + heldMs;
  for (let t = 0; t < end; t += 100) {
    const status = t < 10_000 ? "idle" : t < 10_000 + lateMs ? before : "idle";
    samples.push({ t, step: t < 10_000 ? 0 : 1, moving: false, onScreen: status, offScreen: status, onScreenEvents: status, offScreenEvents: status });
  }
  const figures = score({ flow: { ...CLAUDE_FLOW, steps }, starts: [0, 10_000], samples, end });
  return figures.states[1].agreement.onScreen;
}

it("a state reached through work has the grace of a change; one reached from the same status has none; one over within it has no figure", () => {
  const cases = [
    { second: { via: "busy" as const }, before: "busy" as const, lateMs: 600, agreement: 1 },
    { second: {}, before: "busy" as const, lateMs: 600, agreement: 44 / 50 },
    { second: { via: "busy" as const }, before: "busy" as const, lateMs: 1500, agreement: 35 / 40 },
    // Over within the grace: nothing to count, which is no agreement figure rather than 0 %.
    { second: { via: "busy" as const }, before: "busy" as const, lateMs: 600, heldMs: 800, agreement: undefined },
  ];
  for (const { second, before, lateMs, heldMs, agreement } of cases)
    assert.equal(secondStepAgreement(second, before, lateMs, heldMs), agreement, JSON.stringify(second) + lateMs);
});
