import { getDetectionDescriptor } from "../agents/agentTypeRegistry";
import { classifyPaneSnapshot } from "../detection/paneSnapshot";
import { invoke } from "../platform/invoke";
import { isHostUnreachable, pollRemoteSessions } from "../platform/sessions";
import { isGoneRecord, terminatedRecord, unreachableRecord, type StatusStore } from "./statusStore";

export const SESSION_POLL_INTERVAL_MS = 3000;
export const FRESH_STATUS_MS = 2000;

interface TmuxPaneSnapshot {
  content: string;
  currentCommand: string;
}

type Snapshots = Record<string, TmuxPaneSnapshot | undefined>;

/**
 * Follows the registered agents whose terminal is not open: which tmux
 * sessions still exist, and what their panes show. Returns the stop function;
 * results of polls still in flight when it is called are discarded.
 */
export function startSessionMonitor(store: StatusStore): () => void {
  let stopped = false;

  async function poll(): Promise<void> {
    const registered = store.registeredAgents();
    if (registered.size === 0) return;

    // A fresh live record is better than a snapshot; a session-check record
    // only says the session was gone, and a snapshot is this poll's own
    // (the last one, answered late, must not make this one skip), so look
    // again every time.
    const now = Date.now();
    const selected = [...registered.keys()].filter((agentId) => {
      const result = store.getResult(agentId);
      return !result || now - result.timestamp >= FRESH_STATUS_MS || result.source === "session-check" || result.source === "tmux-snapshot";
    });
    if (selected.length === 0) return;

    const byHost = new Map<string, string[]>();
    for (const agentId of selected) {
      const host = registered.get(agentId)!.host ?? "";
      const group = byHost.get(host);
      if (group) group.push(agentId);
      else byHost.set(host, [agentId]);
    }

    const record = (agentIds: string[], alive: ReadonlySet<string>, snapshots: Snapshots) =>
      store.inOneChange(() => {
        for (const agentId of agentIds) {
          if (!alive.has(agentId)) {
            // Found gone again: nothing to tell anyone.
            if (!isGoneRecord(store.getResult(agentId))) store.write(agentId, terminatedRecord("session-check"));
            continue;
          }
          const snapshot = Object.hasOwn(snapshots, agentId) ? snapshots[agentId] : undefined;
          if (!snapshot) continue;
          const config = getDetectionDescriptor(registered.get(agentId)!.agentType)?.config;
          store.fromScreen(agentId, classifyPaneSnapshot(snapshot.content, snapshot.currentCommand, config), snapshot.content);
        }
      });

    await Promise.all(
      [...byHost].map(async ([host, agentIds]) => {
        try {
          if (host) {
            // One round trip per host, whatever the number of its agents.
            const { alive, panes } = await pollRemoteSessions(host, agentIds);
            if (!stopped) record(agentIds, new Set(alive), panes);
            return;
          }
          const answer = await invoke<string[]>("check_tmux_sessions_batch", { sessionNames: agentIds });
          if (stopped) return;
          const alive = new Set(answer);
          record(agentIds.filter((agentId) => !alive.has(agentId)), alive, {});
          const live = agentIds.filter((agentId) => alive.has(agentId));
          if (live.length === 0) return;
          const snapshots = await invoke<Snapshots>("get_tmux_pane_snapshots_batch", { sessionNames: live });
          if (!stopped) record(live, alive, snapshots);
        } catch (error) {
          if (stopped) return;
          // Out of reach is not ended: the sessions are left alone and looked at again next time.
          if (host && isHostUnreachable(error)) {
            store.inOneChange(() => {
              for (const agentId of agentIds) store.write(agentId, unreachableRecord(error.message));
            });
            return;
          }
          console.error("[TerminalStatusContext] Background poll error:", error);
        }
      }),
    );
  }

  void poll();
  const interval = setInterval(() => void poll(), SESSION_POLL_INTERVAL_MS);
  return () => {
    stopped = true;
    clearInterval(interval);
  };
}
