import { useEffect, useState } from "react";
import { HistoryIcon, XIcon } from "lucide-react";
import { Button } from "../components/button";
import { findLostAgents, type LostAgent } from "../conversations/conversations";
import { activeAgents } from "../model/queries";
import { recordConversation } from "../model/writes";
import { TERMINAL_BACKGROUND } from "./StartingOverlay";

export const SESSION_ENDED = "This agent's session ended when tmux stopped. Its conversation can be resumed.";

interface ResumeOverlayProps {
  agentId: string;
  /** Its agents that lost their session too can be resumed with this one. */
  workspaceId: string;
  onResume(): void;
  onStartNew(): void;
  onResumeAll(lost: LostAgent[]): Promise<void>;
}

/** Asks, instead of starting a new program, whether to resume the agent's conversation. */
export function ResumeOverlay({ agentId, workspaceId, onResume, onStartNew, onResumeAll }: ResumeOverlayProps) {
  // Known before any button shows, so that none moves under the pointer when Resume All comes.
  const [lost, setLost] = useState<LostAgent[] | null>(null);
  const [busy, setBusy] = useState(false);

  // The workspace as it is when the question comes up.
  useEffect(() => {
    let shown = true;
    void (async () => {
      const agents = activeAgents(workspaceId);
      const found = await findLostAgents(
        agents.map((agent) => ({
          agentId: agent.id,
          agentType: agent.type,
          agentName: agent.name ?? "",
          known: agent.conversationId,
        })),
        (id, conversationId) => recordConversation({ id }, conversationId),
      );
      if (shown) setLost(found);
    })().catch((error: unknown) => {
      console.error("[Resume] Could not list the agents that lost their session:", error);
      if (shown) setLost([]);
    });
    return () => {
      shown = false;
    };
  }, [agentId, workspaceId]);

  const includesThis = lost?.some((agent) => agent.agentId === agentId) ?? false;
  const choose = (action: () => void | Promise<void>) => () => {
    setBusy(true);
    void action();
  };

  return (
    <div
      role="group"
      aria-label="Resume conversation"
      className="absolute inset-0 flex flex-col items-center justify-center gap-5 px-8 text-center text-neutral-200"
      style={{ backgroundColor: TERMINAL_BACKGROUND }}
    >
      <HistoryIcon className="size-10 text-lime-400" strokeWidth={1.5} />
      <p className="max-w-md text-sm leading-relaxed">{SESSION_ENDED}</p>
      {!lost ? (
        <div className="h-8" />
      ) : (
        <div className="flex flex-wrap items-center justify-center gap-2">
          <Button autoFocus disabled={busy} onClick={choose(onResume)}>
            Resume Conversation
          </Button>
          <Button disabled={busy} variant="terminal" onClick={choose(onStartNew)}>
            Start New Conversation
          </Button>
          {includesThis && lost.length > 1 && (
            <Button disabled={busy} variant="terminal" onClick={choose(() => onResumeAll(lost))}>
              Resume All ({lost.length})
            </Button>
          )}
        </div>
      )}
    </div>
  );
}

/** Says, over the running terminal, that what was asked for could not be done; gone when dismissed. */
export function ConversationNotice({ text, onDismiss }: { text: string; onDismiss(): void }) {
  return (
    <div
      role="status"
      className="absolute top-3 right-3 flex max-w-[calc(100%-1.5rem)] items-center gap-2 rounded-md border border-amber-500/40 bg-neutral-900/95 py-1.5 pr-1.5 pl-3 text-xs text-amber-200 shadow-lg"
    >
      <span>{text}</span>
      <Button variant="terminal" size="icon-sm" aria-label="Dismiss" onClick={onDismiss}>
        <XIcon />
      </Button>
    </div>
  );
}
