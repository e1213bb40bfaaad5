import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { onNotificationActivated, showNotification, withdrawNotification } from "../platform/notification";
import { requestAttention } from "../platform/window";
import { useAnalytics } from "../services/analytics";
import { useNotificationSettings } from "../settings/useNotificationSettings";
import { afterNextPaint } from "../base/firstPaint";
import { useAgent, useSplitView, useTask, useWorkspace } from "../base/selection";
import { usePlatform } from "../base/usePlatform";
import { useTerminalStatusContext } from "../status/TerminalStatusProvider";
import { AgentWatcher } from "./AgentWatcher";
import { AttentionTracker, nextWaitingAgent, waitingCounts, windowTitle, type AttentionChanges } from "./attention";
import { useWindowFocus } from "./useWindowFocus";
import { NOTHING_WATCHED, type Watched } from "./watchedAgents";

interface Attention {
  byWorkspace: ReadonlyMap<string, number>;
  byTask: ReadonlyMap<string, number>;
}

const AttentionContext = createContext<Attention>({ byWorkspace: new Map(), byTask: new Map() });

function sameOrder(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((id, index) => id === b[index]);
}

function isNextWaitingKey(event: KeyboardEvent, isMacOS: boolean): boolean {
  const command = isMacOS ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
  return command && event.shiftKey && !event.altKey && event.code === "KeyJ";
}

/**
 * Tells the user when agents need them: desktop notifications, the window's
 * title and urgency, the waiting counts of workspaces and tasks, and
 * Control+Shift+J to go to the agent that has waited longest.
 */
export function AttentionProvider({ children }: { children: ReactNode }) {
  const [started, setStarted] = useState(false);
  useEffect(() => afterNextPaint(() => setStarted(true)), []);
  const [watched, setWatched] = useState<Watched>(NOTHING_WATCHED);
  const [order, setOrder] = useState<string[]>([]);
  const [tracker] = useState(() => new AttentionTracker());

  const { statuses, getResult } = useTerminalStatusContext();
  const { setActiveWorkspaceId } = useWorkspace();
  const { setCurrentTaskId } = useTask();
  const { currentAgentId, setCurrentAgentId } = useAgent();
  const { view } = useSplitView();
  const settings = useNotificationSettings();
  const focused = useWindowFocus();
  const analytics = useAnalytics();
  const { isMacOS } = usePlatform();

  // Timers and host events read the latest of everything through this.
  const panes = view.panes;
  const latest = useRef({ watched, getResult, settings, focused, analytics, order, currentAgentId, panes });
  latest.current = { watched, getResult, settings, focused, analytics, order, currentAgentId, panes };

  const apply = useCallback((changes: AttentionChanges) => {
    for (const agentId of changes.withdraw) {
      withdrawNotification(agentId).catch((error: unknown) => console.error("[Attention] Withdraw failed:", error));
    }
    for (const notification of changes.show) {
      showNotification({ id: notification.agentId, title: notification.title, body: notification.body }).then(
        (shown) => shown && latest.current.analytics?.capture("notification_shown", { kind: notification.kind }),
        (error: unknown) => console.error("[Attention] Notification failed:", error),
      );
    }
  }, []);

  // Between status changes, the next look is when something pending will have held.
  const due = useRef<ReturnType<typeof setTimeout>>(undefined);
  const look = useCallback(function look() {
    const now = latest.current;
    // The split view shows its panes whichever workspace is selected; a pane kept for an agent that is gone shows nothing.
    const onScreen = new Set(now.panes.filter((agentId) => now.watched.has(agentId)));
    apply(
      tracker.update(now.watched, now.getResult, {
        onScreen,
        focused: now.focused,
        notifyNeedsInput: now.settings.needsInput,
        notifyFinished: now.settings.longTurn,
      }, Date.now()),
    );
    const next = tracker.waitingOrder();
    if (!sameOrder(next, now.order)) setOrder(next);
    clearTimeout(due.current);
    const at = tracker.nextDue();
    if (at !== null) due.current = setTimeout(look, Math.max(0, at - Date.now()));
  }, [apply, tracker]);

  useEffect(look, [look, statuses, watched, panes, focused, settings.needsInput, settings.longTurn]);
  useEffect(() => () => clearTimeout(due.current), []);

  const select = useCallback(
    (agentId: string) => {
      const agent = latest.current.watched.get(agentId);
      if (!agent) return;
      setActiveWorkspaceId(agent.workspaceId);
      setCurrentTaskId(agent.taskId);
      setCurrentAgentId(agentId);
    },
    [setActiveWorkspaceId, setCurrentTaskId, setCurrentAgentId],
  );

  useEffect(() => {
    const unlisten = onNotificationActivated((agentId) => {
      latest.current.analytics?.capture("notification_clicked");
      select(agentId);
    });
    return () => void unlisten.then((stop) => stop());
  }, [select]);

  useEffect(() => {
    // Taken before the terminal sees it: the terminal has no use for it.
    const onKey = (event: KeyboardEvent) => {
      if (!isNextWaitingKey(event, isMacOS)) return;
      event.preventDefault();
      event.stopPropagation();
      const next = nextWaitingAgent(latest.current.order, latest.current.currentAgentId);
      if (next) select(next);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [isMacOS, select]);

  const waiting = order.length;
  useEffect(() => {
    document.title = windowTitle(waiting);
  }, [waiting]);
  useEffect(() => {
    requestAttention(waiting > 0).catch((error: unknown) => console.error("[Attention] Urgency failed:", error));
  }, [waiting > 0]);

  const counts = useMemo(() => waitingCounts(order, watched), [order, watched]);

  return (
    <AttentionContext.Provider value={counts}>
      {started && <AgentWatcher onChange={setWatched} />}
      {children}
    </AttentionContext.Provider>
  );
}

/** How many agents wait in each workspace and in each task; absent for none. */
export function useWaitingCounts(): Attention {
  return useContext(AttentionContext);
}
