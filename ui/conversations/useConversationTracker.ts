import { useEffect } from "react";
import { allAgents } from "../model/queries";
import { recordConversation } from "../model/writes";
import { invoke } from "../platform/invoke";
import { findConversations, hasConversations } from "./conversations";

export const CONVERSATION_POLL_INTERVAL_MS = 5000;

/**
 * Keeps on each agent the conversation its running program has begun, so it
 * can be resumed once tmux stops. Every agent with a live session is asked
 * about, in one host call per poll; the first poll waits one interval.
 */
export function useConversationTracker(): void {
  useEffect(() => {
    let stopped = false;
    let polling = false;
    const poll = async () => {
      if (polling) return;
      polling = true;
      try {
        const agents = allAgents().filter((agent) => hasConversations(agent.type));
        if (agents.length === 0 || stopped) return;
        const live = new Set(await invoke<string[]>("check_tmux_sessions_batch", { sessionNames: agents.map((agent) => agent.id) }));
        const running = agents.filter((agent) => live.has(agent.id));
        if (running.length === 0 || stopped) return;
        const findings = await findConversations(
          running.map((agent) => ({ agentId: agent.id, agentType: agent.type, known: agent.conversationId })),
        );
        if (stopped) return;
        for (const agent of running) {
          const finding = findings[agent.id];
          if (finding?.found && finding.id) recordConversation(agent, finding.id);
        }
      } catch (error) {
        console.error("[Conversations] Poll failed:", error);
      } finally {
        polling = false;
      }
    };
    const interval = setInterval(() => void poll(), CONVERSATION_POLL_INTERVAL_MS);
    return () => {
      stopped = true;
      clearInterval(interval);
    };
  }, []);
}
