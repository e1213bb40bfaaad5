import type { AgentStatus, DetectionResult } from "../detection/types";
import type { AgentType } from "../model/schema";

/** A waiting screen must hold this long before it is worth a notification. */
export const NOTIFY_AFTER_MS = 1500;
/** A turn must have been busy this long for its end to be worth a notification. */
export const LONG_TURN_MS = 10_000;
/** An idle screen must hold this long before a long turn counts as finished. */
export const FINISHED_AFTER_MS = 1500;

/** What a notification and the window say of an agent that is not archived. */
export interface WatchedAgent {
  agentId: string;
  agentType: AgentType;
  agentName: string;
  taskId: string;
  taskName: string;
  workspaceId: string;
  workspaceName: string;
  /** The ssh host of a remote workspace. */
  host?: string;
}

export type NotificationKind = "needs_input" | "finished";

export interface AttentionNotification {
  kind: NotificationKind;
  agentId: string;
  title: string;
  body: string;
}

export interface AttentionContext {
  /** The agents whose terminals are on screen: the split view's panes. */
  onScreen: ReadonlySet<string>;
  focused: boolean;
  notifyNeedsInput: boolean;
  notifyFinished: boolean;
}

export interface AttentionChanges {
  show: AttentionNotification[];
  withdraw: string[];
}

interface WaitingEpisode {
  since: number;
  /** Notified, or seen on screen: either way this episode asks no more. */
  settled: boolean;
  notified: boolean;
}

interface Turn {
  busySince: number;
  /** When the turn went idle; it counts as finished once idle has held. */
  idleSince?: number;
}

function needsInputNotification(agent: WatchedAgent, result: DetectionResult | null): AttentionNotification {
  const question = result?.promptInfo?.question?.trim();
  const where = `${agent.taskName} · ${agent.workspaceName}`;
  return {
    kind: "needs_input",
    agentId: agent.agentId,
    title: `${agent.agentName} needs input`,
    body: question ? `${where}\n${question}` : where,
  };
}

function finishedNotification(agent: WatchedAgent): AttentionNotification {
  return {
    kind: "finished",
    agentId: agent.agentId,
    title: `${agent.agentName} finished`,
    body: `${agent.taskName} · ${agent.workspaceName}`,
  };
}

/**
 * Follows each watched agent's waiting episodes and busy turns over time and
 * says which notifications to show or withdraw. One episode of waiting gives
 * at most one notification, and only once it has held; it is withdrawn when
 * the agent stops waiting, is looked at, or is no longer watched.
 */
export class AttentionTracker {
  private readonly waiting = new Map<string, WaitingEpisode>();
  private readonly turns = new Map<string, Turn>();
  /** Agents whose "finished" notification is up. */
  private readonly finished = new Set<string>();
  private onScreen: ReadonlySet<string> = new Set();

  /** The agents waiting now, the one waiting longest first. */
  waitingOrder(): string[] {
    return [...this.waiting.entries()].sort(([, a], [, b]) => a.since - b.since).map(([agentId]) => agentId);
  }

  /** When a waiting screen or an idle turn will have held long enough to be told of; none while nothing is pending. */
  nextDue(): number | null {
    let due = Infinity;
    for (const episode of this.waiting.values()) if (!episode.settled) due = Math.min(due, episode.since + NOTIFY_AFTER_MS);
    for (const turn of this.turns.values()) {
      if (turn.idleSince !== undefined) due = Math.min(due, turn.idleSince + FINISHED_AFTER_MS);
    }
    return due === Infinity ? null : due;
  }

  update(
    agents: ReadonlyMap<string, WatchedAgent>,
    resultOf: (agentId: string) => DetectionResult | null,
    context: AttentionContext,
    now: number,
  ): AttentionChanges {
    const changes: AttentionChanges = { show: [], withdraw: [] };
    const shownNow = new Set([...context.onScreen].filter((agentId) => !this.onScreen.has(agentId)));
    this.onScreen = new Set(context.onScreen);

    // Archived or deleted agents say nothing more.
    for (const agentId of this.waiting.keys()) if (!agents.has(agentId)) this.endEpisode(agentId, changes);
    for (const agentId of this.turns.keys()) if (!agents.has(agentId)) this.turns.delete(agentId);
    for (const agentId of this.finished) if (!agents.has(agentId)) this.withdrawFinished(agentId, changes);

    for (const agent of agents.values()) {
      const result = resultOf(agent.agentId);
      const status: AgentStatus = result?.status ?? "idle";
      // Shown just now, or on screen in the focused window: the user has it in front of them.
      const looked = shownNow.has(agent.agentId) || (context.focused && context.onScreen.has(agent.agentId));
      if (looked || status === "busy") this.withdrawFinished(agent.agentId, changes);
      this.followWaiting(agent, result, status, looked, context.notifyNeedsInput, now, changes);
      this.followTurn(agent, status, looked, context.notifyFinished, now, changes);
    }
    return changes;
  }

  private followWaiting(
    agent: WatchedAgent,
    result: DetectionResult | null,
    status: AgentStatus,
    looked: boolean,
    notify: boolean,
    now: number,
    changes: AttentionChanges,
  ): void {
    const { agentId } = agent;
    if (status !== "waiting_input") {
      this.endEpisode(agentId, changes);
      return;
    }
    let episode = this.waiting.get(agentId);
    if (!episode) {
      episode = { since: now, settled: false, notified: false };
      this.waiting.set(agentId, episode);
    }
    if (looked) {
      if (episode.notified) changes.withdraw.push(agentId);
      episode.notified = false;
      episode.settled = true;
      return;
    }
    if (episode.settled || now - episode.since < NOTIFY_AFTER_MS) return;
    episode.settled = true;
    if (!notify) return;
    episode.notified = true;
    // It takes the place of a "finished" one.
    this.finished.delete(agentId);
    changes.show.push(needsInputNotification(agent, result));
  }

  private followTurn(
    agent: WatchedAgent,
    status: AgentStatus,
    looked: boolean,
    notify: boolean,
    now: number,
    changes: AttentionChanges,
  ): void {
    const { agentId } = agent;
    const turn = this.turns.get(agentId);
    if (status === "busy") {
      if (turn) turn.idleSince = undefined;
      else this.turns.set(agentId, { busySince: now });
      return;
    }
    if (!turn) return;
    // Waiting or gone ends the turn without a word.
    if (status !== "idle") {
      this.turns.delete(agentId);
      return;
    }
    // Idle must hold: a turn that is busy again soon goes on.
    turn.idleSince ??= now;
    if (now - turn.idleSince < FINISHED_AFTER_MS) return;
    this.turns.delete(agentId);
    if (turn.idleSince - turn.busySince < LONG_TURN_MS || !notify || looked) return;
    this.finished.add(agentId);
    changes.show.push(finishedNotification(agent));
  }

  private endEpisode(agentId: string, changes: AttentionChanges): void {
    const episode = this.waiting.get(agentId);
    if (!episode) return;
    this.waiting.delete(agentId);
    if (episode.notified) changes.withdraw.push(agentId);
  }

  private withdrawFinished(agentId: string, changes: AttentionChanges): void {
    if (this.finished.delete(agentId)) changes.withdraw.push(agentId);
  }
}

/** The agent Control+Shift+J goes to: the one after the current in waiting order, else the first. */
export function nextWaitingAgent(order: readonly string[], current: string | null): string | null {
  if (order.length === 0) return null;
  const at = current === null ? -1 : order.indexOf(current);
  return order[(at + 1) % order.length]!;
}

/** How many agents wait, in each workspace and in each task. */
export function waitingCounts(
  order: readonly string[],
  agents: ReadonlyMap<string, WatchedAgent>,
): { byWorkspace: Map<string, number>; byTask: Map<string, number> } {
  const byWorkspace = new Map<string, number>();
  const byTask = new Map<string, number>();
  for (const agentId of order) {
    const agent = agents.get(agentId);
    if (!agent) continue;
    byWorkspace.set(agent.workspaceId, (byWorkspace.get(agent.workspaceId) ?? 0) + 1);
    byTask.set(agent.taskId, (byTask.get(agent.taskId) ?? 0) + 1);
  }
  return { byWorkspace, byTask };
}

export function windowTitle(waiting: number): string {
  return waiting > 0 ? `Kestrum — ${waiting} waiting` : "Kestrum";
}
