import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";
import type { AgentType } from "../agents/agentTypeRegistry";
import type { AgentStatus, DetectionResult } from "../detection/types";
import { startSessionMonitor } from "./sessionMonitor";
import { StatusStore, type AgentEventName, type RegisteredAgent, type StatusMap } from "./statusStore";

export interface TerminalStatusContextValue {
  statuses: StatusMap;
  getStatus: (agentId: string) => AgentStatus;
  getResult: (agentId: string) => DetectionResult | null;
  updateStatus: (agentId: string, result: DetectionResult) => void;
  setTerminated: (agentId: string) => void;
  removeAgent: (agentId: string) => void;
  registerAgent: (agentId: string, agentType: AgentType, host?: string) => void;
  unregisterAgent: (agentId: string) => void;
  /** The agents the poll follows whether or not a row shows them, set whole. */
  followInBackground: (agents: ReadonlyMap<string, RegisteredAgent>) => void;
  isSessionActive: (agentId: string) => boolean;
  /** Every change of any agent's status, for those that wait on one. */
  subscribe: (callback: () => void) => () => void;
  /** An agent program's own report of its state, which sets the status at once. */
  applyEvent: (agentId: string, event: AgentEventName, at?: number) => void;
}

const TerminalStatusContext = createContext<TerminalStatusContextValue | null>(null);

export function TerminalStatusProvider({ children }: { children: ReactNode }) {
  const [store] = useState(() => new StatusStore());
  const statuses = useSyncExternalStore(store.subscribe, store.getSnapshot);

  useEffect(() => {
    const stopMonitor = startSessionMonitor(store);
    return () => {
      stopMonitor();
      store.cancelPendingUpdates();
    };
  }, [store]);

  const value = useMemo<TerminalStatusContextValue>(
    () => ({
      statuses,
      getStatus: store.getStatus,
      getResult: store.getResult,
      updateStatus: store.updateStatus,
      setTerminated: store.setTerminated,
      removeAgent: store.removeAgent,
      registerAgent: store.registerAgent,
      unregisterAgent: store.unregisterAgent,
      followInBackground: store.followInBackground,
      isSessionActive: store.isSessionActive,
      subscribe: store.subscribe,
      applyEvent: store.applyEvent,
    }),
    [store, statuses],
  );

  return <TerminalStatusContext.Provider value={value}>{children}</TerminalStatusContext.Provider>;
}

export function useTerminalStatusContext(): TerminalStatusContextValue {
  const context = useContext(TerminalStatusContext);
  if (!context) throw new Error("useTerminalStatusContext must be used within a TerminalStatusProvider");
  return context;
}
