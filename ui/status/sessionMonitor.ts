import { getDetectionDescriptor } from "../agents/agentTypeRegistry";
import { classifyPaneSnapshot } from "../detection/paneSnapshot";
import { invoke } from "../platform/invoke";
import { terminatedRecord, type StatusStore } from "./statusStore";

export const SESSION_POLL_INTERVAL_MS = 3000;
export const FRESH_STATUS_MS = 2000;

interface TmuxPaneSnapshot {
  content: string;
  currentCommand: string;
}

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
    // only says the session was gone, so look again every time.
    const now = Date.now();
    const selected = [...registered.keys()].filter((agentId) => {
      const result = store.getResult(agentId);
      return !result || now - result.timestamp >= FRESH_STATUS_MS || result.source === "session-check";
    });
    if (selected.length === 0) return;

    try {
      const answer = await invoke<string[]>("check_tmux_sessions_batch", { sessionNames: selected });
      if (stopped) return;
      const alive = new Set(answer);
      for (const agentId of selected) {
        if (!alive.has(agentId)) store.write(agentId, terminatedRecord("session-check"));
      }

      const live = selected.filter((agentId) => alive.has(agentId));
      if (live.length === 0) return;
      const snapshots = await invoke<Record<string, TmuxPaneSnapshot | undefined>>("get_tmux_pane_snapshots_batch", {
        sessionNames: live,
      });
      if (stopped) return;
      for (const agentId of live) {
        const snapshot = Object.hasOwn(snapshots, agentId) ? snapshots[agentId] : undefined;
        if (!snapshot) continue;
        const config = getDetectionDescriptor(registered.get(agentId)!.agentType)?.config;
        store.write(agentId, classifyPaneSnapshot(snapshot.content, snapshot.currentCommand, config));
      }
    } catch (error) {
      console.error("[TerminalStatusContext] Background poll error:", error);
    }
  }

  void poll();
  const interval = setInterval(() => void poll(), SESSION_POLL_INTERVAL_MS);
  return () => {
    stopped = true;
    clearInterval(interval);
  };
}
