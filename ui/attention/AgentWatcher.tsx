import { useEffect, useMemo } from "react";
import { useRecordTree } from "../model/queries";
import { useTerminalStatusContext } from "../status/TerminalStatusProvider";
import { watchedAgents, type Watched } from "./watchedAgents";

/**
 * Follows every watched agent with the status poll, whether or not its row
 * is on screen, and hands the watched set up whenever the store changes.
 */
export function AgentWatcher({ onChange }: { onChange: (watched: Watched) => void }) {
  const account = useRecordTree();
  const watched = useMemo(() => (account.$isLoaded ? watchedAgents(account) : null), [account]);
  const { registerAgent, unregisterAgent } = useTerminalStatusContext();

  useEffect(() => {
    if (!watched) return;
    onChange(watched);
    for (const agent of watched.values()) registerAgent(agent.agentId, agent.agentType, agent.host);
    return () => {
      for (const agentId of watched.keys()) unregisterAgent(agentId);
    };
  }, [watched, onChange, registerAgent, unregisterAgent]);

  return null;
}
