// An agent program's conversation outlives its tmux session on disk. These
// ask the host what each program keeps and decide how an agent's terminal
// starts: attached to its running session, in a new conversation, or, when
// the session is gone but its conversation is kept, after asking the user.
import { invoke } from "../platform/invoke";

export interface ConversationQuery {
  agentId: string;
  agentType: string;
  /** The conversation last seen begun, as stored on the agent. */
  known?: string;
}

export interface ConversationFinding {
  /** The latest begun conversation: a newer one the host found, else the known one. */
  id: string | null;
  /** Whether the program still keeps it. */
  found: boolean;
}

/**
 * How the agent's program starts: resuming a conversation, or a new one after
 * the one begun before; with a first prompt, the program starts on it (the
 * host uses it only when it makes the agent's session).
 */
export type ConversationStart = ({ resume: string } | { after?: string }) & { firstPrompt?: string };

/** The start with the agent's first prompt, when it still has one. */
export function withFirstPrompt(start: ConversationStart, firstPrompt: string | undefined): ConversationStart {
  return firstPrompt ? { ...start, firstPrompt } : start;
}

export type StartPlan =
  | { kind: "attach" }
  | { kind: "new"; after?: string }
  | { kind: "offer"; conversationId: string }
  | { kind: "lost"; after: string };

export const CONVERSATION_NOT_FOUND = "The conversation could not be found; a new one was started.";

export function hasConversations(agentType: string): boolean {
  return agentType === "claude-code-cli" || agentType === "codex-cli";
}

export function findConversations(agents: ConversationQuery[]): Promise<Record<string, ConversationFinding>> {
  return invoke<Record<string, ConversationFinding>>("find_conversations", { agents });
}

/**
 * A running session is attached as it is; a "terminal" has no conversation;
 * a session that is gone is offered for resuming when its conversation is
 * kept, starts anew (and says so) when it was begun but is kept no more, and
 * simply starts when nothing was begun.
 */
export function decideStart(agentType: string, sessionAlive: boolean, finding: ConversationFinding | undefined): StartPlan {
  if (sessionAlive || !hasConversations(agentType)) return { kind: "attach" };
  if (!finding?.id) return { kind: "new" };
  return finding.found ? { kind: "offer", conversationId: finding.id } : { kind: "lost", after: finding.id };
}

/** The start to send with the session request for a plan the user went on with. */
export function startOf(plan: StartPlan): ConversationStart {
  if (plan.kind === "offer") return { resume: plan.conversationId };
  if (plan.kind === "attach") return {};
  return { after: plan.after };
}

/** Asks the host what the agent's terminal should start with; `record` keeps a newer conversation found. */
export async function planStart(query: ConversationQuery, record: (conversationId: string) => void): Promise<StartPlan> {
  if (!hasConversations(query.agentType)) return { kind: "attach" };
  if (await invoke<boolean>("check_tmux_session_exists", { sessionName: query.agentId })) return { kind: "attach" };
  const finding = (await findConversations([query]))[query.agentId];
  if (finding?.id && finding.id !== query.known) record(finding.id);
  return decideStart(query.agentType, false, finding);
}

export interface LostAgent {
  agentId: string;
  agentType: string;
  agentName: string;
  conversationId: string;
}

/** Of these agents, the ones whose session is gone while their program keeps their conversation. */
export async function findLostAgents(
  agents: (ConversationQuery & { agentName: string })[],
  record: (agentId: string, conversationId: string) => void,
): Promise<LostAgent[]> {
  const candidates = agents.filter((agent) => hasConversations(agent.agentType));
  if (candidates.length === 0) return [];
  const live = new Set(await invoke<string[]>("check_tmux_sessions_batch", { sessionNames: candidates.map((agent) => agent.agentId) }));
  const gone = candidates.filter((agent) => !live.has(agent.agentId));
  if (gone.length === 0) return [];
  const findings = await findConversations(gone.map(({ agentId, agentType, known }) => ({ agentId, agentType, known })));
  return gone.flatMap((agent) => {
    const finding = findings[agent.agentId];
    if (!finding?.id || !finding.found) return [];
    if (finding.id !== agent.known) record(agent.agentId, finding.id);
    return [{ agentId: agent.agentId, agentType: agent.agentType, agentName: agent.agentName, conversationId: finding.id }];
  });
}
