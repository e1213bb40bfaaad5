import type { AgentType } from "../agents/agentTypeRegistry";
import type { AgentStatus, DetectionResult } from "../detection/types";

export const STATUS_DEBOUNCE_MS = 200;
/**
 * How long a program's own word on its state outranks a screen that says
 * otherwise: its events come before the screen shows them (a question is
 * drawn up to 0.9 s after its event), and a reading just after one is the
 * screen lagging behind.
 */
export const EVENT_LEAD_MS = 1500;

/** What the agent programs report through their hooks, and the status each one means. */
export const AGENT_EVENT_STATUS = {
  UserPromptSubmit: "busy",
  PermissionRequest: "waiting_input",
  Stop: "idle",
  Interrupt: "idle",
} as const satisfies Record<string, AgentStatus>;
export type AgentEventName = keyof typeof AGENT_EVENT_STATUS;

export function isAgentEvent(name: unknown): name is AgentEventName {
  return typeof name === "string" && Object.hasOwn(AGENT_EVENT_STATUS, name);
}

export interface StoredStatus {
  status: AgentStatus;
  result: DetectionResult;
}

export type StatusMap = ReadonlyMap<string, StoredStatus>;

export interface RegisteredAgent {
  agentType: AgentType;
  /** The ssh host of a remote workspace's agent. */
  host?: string;
}

export function terminatedRecord(source: "manual" | "session-check"): DetectionResult {
  return { status: "terminated", confidence: 1, source, timestamp: Date.now() };
}

/** A session check's finding that the agent's session is gone. */
export function isGoneRecord(result: DetectionResult | null): boolean {
  return result?.status === "terminated" && result.source === "session-check";
}

/** The agent's host did not answer; its session is left as it is. */
export function unreachableRecord(reason: string): DetectionResult {
  return { status: "unreachable", confidence: 1, source: "session-check", timestamp: Date.now(), reason };
}

/** FNV-1a over the text's UTF-16 units: a pane's text kept as one number per agent. */
function hashText(text: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
  return hash >>> 0;
}

/**
 * Every agent's latest status, keyed by agent id. The status map is replaced,
 * never changed in place, so that subscribers can tell a change by identity.
 */
export class StatusStore {
  private statuses: StatusMap = new Map();
  /** The next status map while writes are gathered into one change. */
  private draft: Map<string, StoredStatus> | null = null;
  private draftChanged = false;
  private readonly registered = new Map<string, RegisteredAgent>();
  /** Agents followed whether or not anything shows them; replaced whole. */
  private background: ReadonlyMap<string, RegisteredAgent> = new Map();
  // An agent row and a kestrum-ctl wait may both follow an agent.
  private readonly holders = new Map<string, number>();
  private readonly pending = new Map<string, DetectionResult>();
  private readonly timers = new Map<string, ReturnType<typeof setTimeout>>();
  private readonly subscribers = new Set<() => void>();
  /** When each agent's program last reported an event, and when it ran that event's hook. */
  private readonly lastEvent = new Map<string, number>();
  private readonly lastEventRun = new Map<string, number>();
  /** Each agent's last screen reading, taken or not, with a hash of the pane's text when a snapshot gave it: only a screen that changed can overrule an event. */
  private readonly lastScreen = new Map<string, { status: AgentStatus; textHash?: number }>();
  /** A screen reading that disagrees with an event too recent to overrule, looked at again once the event's lead is over. */
  private readonly held = new Map<string, { result: DetectionResult; timer: ReturnType<typeof setTimeout> }>();

  getSnapshot = (): StatusMap => this.statuses;

  subscribe = (callback: () => void): (() => void) => {
    this.subscribers.add(callback);
    return () => this.subscribers.delete(callback);
  };

  getStatus = (agentId: string): AgentStatus => (this.draft ?? this.statuses).get(agentId)?.status ?? "idle";

  getResult = (agentId: string): DetectionResult | null => (this.draft ?? this.statuses).get(agentId)?.result ?? null;

  isSessionActive = (agentId: string): boolean => this.getStatus(agentId) !== "terminated";

  /** Live strategies can change their mind many times a second; only the last word of a burst is written. */
  updateStatus = (agentId: string, result: DetectionResult): void => {
    // A reading held for an event's lead must not land while a newer one that differs waits out the debounce.
    if (this.held.get(agentId)?.result.status !== result.status) this.dropHeld(agentId);
    this.pending.set(agentId, result);
    clearTimeout(this.timers.get(agentId));
    this.timers.set(
      agentId,
      setTimeout(() => {
        const latest = this.pending.get(agentId);
        this.pending.delete(agentId);
        this.timers.delete(agentId);
        if (latest) this.fromScreen(agentId, latest);
      }, STATUS_DEBOUNCE_MS),
    );
  };

  /**
   * The agent program's own event changes the status at once. The screen is
   * still read: a reading taken after the event that differs from the
   * screen's reading before corrects it once the event's lead is over (the
   * user may have pressed Esc, which some programs do not report). A reading
   * from before the event, or one the screen keeps giving since, is what the
   * event already overruled.
   */
  applyEvent = (agentId: string, event: AgentEventName, at?: number): void => {
    const now = Date.now();
    // Hooks run side by side; a report that comes after a later one's is old news.
    if (at !== undefined && at < (this.lastEventRun.get(agentId) ?? -Infinity)) return;
    if (at !== undefined) this.lastEventRun.set(agentId, at);
    this.lastEvent.set(agentId, now);
    this.dropHeld(agentId);
    this.write(agentId, { status: AGENT_EVENT_STATUS[event], confidence: 1, source: "agent-event", timestamp: now });
  };

  /**
   * A reading of the agent's screen, from the live detection (which gives one
   * only when its reading changes) or a snapshot of its pane, with the pane's
   * text: a snapshot reading what the one before read, of another text, is a
   * screen that changed (the poll may have missed what came between, such as
   * a question asked and answered).
   */
  fromScreen(agentId: string, result: DetectionResult, text?: string): void {
    const eventAt = this.lastEvent.get(agentId);
    const before = this.lastScreen.get(agentId);
    const textHash = text === undefined ? undefined : hashText(text);
    this.lastScreen.set(agentId, { status: result.status, textHash });
    // A reading held for the lead is out of date once the screen reads otherwise.
    if (this.held.get(agentId)?.result.status !== result.status) this.dropHeld(agentId);
    if (eventAt === undefined || result.status === this.getStatus(agentId)) {
      this.write(agentId, result);
      return;
    }
    const unchanged = result.status === before?.status && textHash === before.textHash;
    if (result.timestamp < eventAt || unchanged) return;
    const wait = eventAt + EVENT_LEAD_MS - Date.now();
    if (wait <= 0) {
      this.write(agentId, result);
      return;
    }
    this.dropHeld(agentId);
    const timer = setTimeout(() => {
      this.held.delete(agentId);
      if (this.lastEvent.get(agentId) === eventAt && result.status !== this.getStatus(agentId)) this.write(agentId, result);
    }, wait);
    this.held.set(agentId, { result, timer });
  }

  setTerminated = (agentId: string): void => {
    this.write(agentId, terminatedRecord("manual"));
  };

  removeAgent = (agentId: string): void => {
    clearTimeout(this.timers.get(agentId));
    this.timers.delete(agentId);
    this.pending.delete(agentId);
    this.dropHeld(agentId);
    this.lastEvent.delete(agentId);
    this.lastEventRun.delete(agentId);
    this.lastScreen.delete(agentId);
    if (!this.statuses.has(agentId)) return;
    const next = new Map(this.statuses);
    next.delete(agentId);
    this.replace(next);
  };

  registerAgent = (agentId: string, agentType: AgentType, host?: string): void => {
    this.holders.set(agentId, (this.holders.get(agentId) ?? 0) + 1);
    if (!this.registered.has(agentId)) this.registered.set(agentId, { agentType, host });
  };

  /** The agent is followed until its last holder lets go. */
  unregisterAgent = (agentId: string): void => {
    const left = (this.holders.get(agentId) ?? 0) - 1;
    if (left > 0) {
      this.holders.set(agentId, left);
      return;
    }
    this.holders.delete(agentId);
    this.registered.delete(agentId);
  };

  /**
   * The agents to follow whether or not a row shows them (every agent that
   * could call for the user). Set whole on every change of the records, so
   * the cost is the same for one agent as for thirty thousand.
   */
  followInBackground = (agents: ReadonlyMap<string, RegisteredAgent>): void => {
    this.background = agents;
  };

  /**
   * What a poll looks at, a copy it keeps: every registered agent, and every
   * agent followed in the background except those whose session a check
   * found gone. Nothing brings such a session back but a start from this
   * window, whose terminal then reports on it.
   */
  registeredAgents(): Map<string, RegisteredAgent> {
    const agents = new Map(this.registered);
    for (const [agentId, agent] of this.background) {
      if (agents.has(agentId)) continue;
      if (isGoneRecord(this.getResult(agentId))) continue;
      agents.set(agentId, agent);
    }
    return agents;
  }

  /** Immediate write, used by the session monitor and for terminations. */
  write(agentId: string, result: DetectionResult): void {
    const record = { status: result.status, result };
    if (this.draft) {
      this.draft.set(agentId, record);
      this.draftChanged = true;
      return;
    }
    this.replace(new Map(this.statuses).set(agentId, record));
  }

  /**
   * The writes `run` makes reach subscribers as one change: a poll's answer
   * for thousands of agents is one copy of the map, not one per agent.
   */
  inOneChange(run: () => void): void {
    if (this.draft) return run();
    this.draft = new Map(this.statuses);
    this.draftChanged = false;
    try {
      run();
    } finally {
      const next = this.draft;
      this.draft = null;
      if (this.draftChanged) this.replace(next);
    }
  }

  /** On unmount: pending live updates are dropped with their timers. */
  cancelPendingUpdates(): void {
    for (const timer of this.timers.values()) clearTimeout(timer);
    this.timers.clear();
    this.pending.clear();
    for (const agentId of [...this.held.keys()]) this.dropHeld(agentId);
  }

  private dropHeld(agentId: string): void {
    clearTimeout(this.held.get(agentId)?.timer);
    this.held.delete(agentId);
  }

  private replace(next: StatusMap): void {
    this.statuses = next;
    for (const subscriber of [...this.subscribers]) subscriber();
  }
}
