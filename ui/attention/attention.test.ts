import { describe, expect, test } from "vitest";
import type { AgentStatus, DetectionResult } from "../detection/types";
import {
  AttentionTracker,
  nextWaitingAgent,
  waitingCounts,
  windowTitle,
  type AttentionContext,
  type WatchedAgent,
} from "./attention";

const agent = (agentId: string, workspaceId = "w1", taskId = "t1"): WatchedAgent => ({
  agentId,
  agentType: "claude-code-cli",
  agentName: `Agent ${agentId}`,
  taskId,
  taskName: "Login",
  workspaceId,
  workspaceName: "api",
});

const result = (status: AgentStatus, question?: string): DetectionResult => ({
  status,
  confidence: 1,
  source: "test",
  timestamp: 0,
  ...(question ? { promptInfo: { type: "confirmation", question } } : {}),
});

interface Step {
  at: number;
  status?: AgentStatus;
  question?: string;
  /** The agents in the split view's panes, when that changes. */
  context?: Partial<Omit<AttentionContext, "onScreen">> & { onScreen?: string[] };
  gone?: boolean;
}

const OFF_SCREEN: AttentionContext = { onScreen: new Set(), focused: true, notifyNeedsInput: true, notifyFinished: true };

/** Drives one agent "a" through the steps, looking every 100 ms as the app does; what was shown and withdrawn, in order. */
function drive(steps: Step[], until = steps.at(-1)!.at + 5000): string[] {
  const tracker = new AttentionTracker();
  const said: string[] = [];
  let current: Step = { at: 0, status: "idle" };
  let context = OFF_SCREEN;
  for (let now = 0; now <= until; now += 100) {
    for (const step of steps.filter((step) => step.at === now)) {
      current = { ...current, ...step };
      const { onScreen, ...rest } = step.context ?? {};
      context = { ...context, ...rest, ...(onScreen && { onScreen: new Set(onScreen) }) };
    }
    const agents = new Map(current.gone ? [] : [["a", agent("a")] as const]);
    const changes = tracker.update(agents, () => result(current.status!, current.question), context, now);
    said.push(...changes.withdraw.map((id) => `withdraw ${id} at ${now}`));
    said.push(...changes.show.map((shown) => `${shown.kind} "${shown.title}" "${shown.body}" at ${now}`));
  }
  return said;
}

describe("waiting for input", () => {
  test.each<[string, Step[], string[]]>([
    [
      "notifies once when it has held 1.5 s, with the question on a second line",
      [{ at: 1000, status: "waiting_input", question: "Run npm test?" }],
      ['needs_input "Agent a needs input" "Login · api\nRun npm test?" at 2500'],
    ],
    ["says nothing of a screen that flickers to waiting for a second", [{ at: 1000, status: "waiting_input" }, { at: 2000, status: "busy" }], []],
    [
      "withdraws when the agent stops waiting, and notifies again for the next episode",
      [
        { at: 1000, status: "waiting_input" },
        { at: 4000, status: "busy" },
        { at: 6000, status: "waiting_input" },
      ],
      ['needs_input "Agent a needs input" "Login · api" at 2500', "withdraw a at 4000", 'needs_input "Agent a needs input" "Login · api" at 7500'],
    ],
    ["says nothing for the agent on screen in the focused window", [{ at: 1000, status: "waiting_input", context: { onScreen: ["a"] } }], []],
    [
      "says nothing for an agent in a pane beside the focused one",
      [{ at: 1000, status: "waiting_input", context: { onScreen: ["b", "a", "c"] } }],
      [],
    ],
    [
      "notifies for the agent on screen while the window is not focused",
      [{ at: 0, context: { onScreen: ["a"], focused: false } }, { at: 1000, status: "waiting_input" }],
      ['needs_input "Agent a needs input" "Login · api" at 2500'],
    ],
    [
      "withdraws when the agent is selected",
      [{ at: 1000, status: "waiting_input" }, { at: 5000, context: { onScreen: ["a"], focused: false } }],
      ['needs_input "Agent a needs input" "Login · api" at 2500', "withdraw a at 5000"],
    ],
    [
      "withdraws when the agent is archived or ends",
      [{ at: 1000, status: "waiting_input" }, { at: 5000, gone: true }],
      ['needs_input "Agent a needs input" "Login · api" at 2500', "withdraw a at 5000"],
    ],
    [
      "does not notify later for an episode the user already saw",
      [
        { at: 1000, status: "waiting_input", context: { onScreen: ["a"] } },
        { at: 3000, context: { focused: false } },
      ],
      [],
    ],
    ["says nothing with the setting off", [{ at: 1000, status: "waiting_input", context: { notifyNeedsInput: false } }], []],
  ])("%s", (_name, steps, expected) => {
    expect(drive(steps)).toEqual(expected);
  });
});

describe("a long turn's end", () => {
  test.each<[string, Step[], string[]]>([
    [
      "notifies once idle has held after 10 s or more of work",
      [{ at: 1000, status: "busy" }, { at: 13000, status: "idle" }],
      ['finished "Agent a finished" "Login · api" at 14500'],
    ],
    ["says nothing of a short turn", [{ at: 1000, status: "busy" }, { at: 6000, status: "idle" }], []],
    [
      "counts a turn that pauses for a moment as one turn",
      [
        { at: 1000, status: "busy" },
        { at: 6000, status: "idle" },
        { at: 6500, status: "busy" },
        { at: 12000, status: "idle" },
      ],
      ['finished "Agent a finished" "Login · api" at 13500'],
    ],
    ["says nothing when the turn ends waiting", [{ at: 1000, status: "busy" }, { at: 13000, status: "terminated" }], []],
    [
      "says nothing with the setting off",
      [{ at: 1000, status: "busy", context: { notifyFinished: false } }, { at: 13000, status: "idle" }],
      [],
    ],
    [
      "withdraws it when work starts again",
      [{ at: 1000, status: "busy" }, { at: 13000, status: "idle" }, { at: 16000, status: "busy" }],
      ['finished "Agent a finished" "Login · api" at 14500', "withdraw a at 16000"],
    ],
  ])("%s", (_name, steps, expected) => {
    expect(drive(steps)).toEqual(expected);
  });
});

describe("the waiting agents", () => {
  const agents = new Map([
    ["a", agent("a", "w1", "t1")],
    ["b", agent("b", "w1", "t2")],
    ["c", agent("c", "w2", "t3")],
  ]);

  test("are ordered by how long they have waited, and counted per workspace and task", () => {
    const tracker = new AttentionTracker();
    const statuses = new Map<string, AgentStatus>([["c", "waiting_input"]]);
    const look = (now: number) => tracker.update(agents, (id) => result(statuses.get(id) ?? "idle"), OFF_SCREEN, now);
    look(0);
    statuses.set("a", "waiting_input");
    look(100);
    statuses.set("b", "waiting_input");
    look(200);
    expect(tracker.waitingOrder()).toEqual(["c", "a", "b"]);
    const counts = waitingCounts(tracker.waitingOrder(), agents);
    expect(Object.fromEntries(counts.byWorkspace)).toEqual({ w1: 2, w2: 1 });
    expect(Object.fromEntries(counts.byTask)).toEqual({ t1: 1, t2: 1, t3: 1 });
    statuses.set("c", "busy");
    look(300);
    expect(tracker.waitingOrder()).toEqual(["a", "b"]);
  });

  test("are looked at again when what is pending will have held, and not while nothing is", () => {
    const tracker = new AttentionTracker();
    const statuses = new Map<string, AgentStatus>([["a", "busy"]]);
    const look = (now: number) => tracker.update(agents, (id) => result(statuses.get(id) ?? "idle"), OFF_SCREEN, now);
    look(0);
    expect(tracker.nextDue()).toBeNull();
    statuses.set("b", "waiting_input");
    look(100);
    statuses.set("a", "idle");
    look(200);
    expect(tracker.nextDue()).toBe(1600);
    look(1600);
    expect(tracker.nextDue()).toBe(1700);
    look(1700);
    expect(tracker.nextDue()).toBeNull();
  });

  test.each<[string | null, string | null]>([
    [null, "c"],
    ["x", "c"],
    ["c", "a"],
    ["a", "b"],
    ["b", "c"],
  ])("the next after %s is %s", (current, next) => {
    expect(nextWaitingAgent(["c", "a", "b"], current)).toBe(next);
  });

  test("none waiting: no next agent, and the plain title", () => {
    expect(nextWaitingAgent([], "a")).toBeNull();
    expect(windowTitle(0)).toBe("Kestrum");
    expect(windowTitle(2)).toBe("Kestrum — 2 waiting");
  });
});
