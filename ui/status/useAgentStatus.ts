import { useEffect } from "react";
import type { AgentType } from "../agents/agentTypeRegistry";
import type { AgentStatus } from "../detection/types";
import { useTerminalStatusContext } from "./TerminalStatusProvider";

/** An agent row's status; the session monitor follows the agent for as long as the row is mounted. */
export function useAgentStatus(agentId: string | undefined, agentType: AgentType, host?: string): AgentStatus {
  const { statuses, registerAgent, unregisterAgent } = useTerminalStatusContext();

  useEffect(() => {
    if (!agentId) return;
    registerAgent(agentId, agentType, host);
    return () => unregisterAgent(agentId);
  }, [agentId, agentType, host, registerAgent, unregisterAgent]);

  if (!agentId) return "terminated";
  return statuses.get(agentId)?.status ?? "idle";
}
