import { useMemo, useState } from "react";
import { CheckIcon, CircleSlashIcon, LoaderCircleIcon } from "lucide-react";
import { AgentTypeBadge } from "../agents/AgentTypeBadge";
import { sendPrompt, type SendOutcome } from "../agents/sendPrompt";
import { watchedAgents } from "../attention/watchedAgents";
import { Button } from "../components/button";
import { Checkbox } from "../components/checkbox";
import { cn } from "../components/cn";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "../components/dialog";
import { Label } from "../components/label";
import { useRecordTree } from "../model/queries";
import { useAnalytics } from "../services/analytics";
import { AgentStatusDot, STATUS_LABELS } from "../status/AgentStatusDot";
import { useTerminalStatusContext } from "../status/TerminalStatusProvider";

type Result = SendOutcome | { failed: string };

// The host's commands fail with a string, or an error value when an ssh host is out of reach.
function failureText(error: unknown): string {
  if (typeof error === "string" && error !== "") return error;
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === "string" && message !== "" ? message : "the host did not answer";
}

function resultText(result: Result): string {
  if ("failed" in result) return `Failed: ${result.failed}`;
  return result.sent ? "Sent" : `Skipped: ${result.reason}`;
}

/**
 * One prompt to the chosen agents among `agentIds`. Each agent is sent it
 * only if it sits at its prompt with nothing typed; the dialog then says, per
 * agent, whether it was sent or why not. Mounted only while open.
 */
export function SendToAgentsDialog({ agentIds, onClose }: { agentIds: readonly string[]; onClose: () => void }) {
  const analytics = useAnalytics();
  const account = useRecordTree();
  const { statuses } = useTerminalStatusContext();
  const watched = useMemo(() => (account.$isLoaded ? watchedAgents(account) : null), [account]);
  const agents = agentIds.flatMap((agentId) => watched?.get(agentId) ?? []);
  const [chosen, setChosen] = useState<ReadonlySet<string>>(() => new Set(agentIds));
  const [prompt, setPrompt] = useState("");
  const [sending, setSending] = useState(false);
  const [results, setResults] = useState<ReadonlyMap<string, Result> | null>(null);

  const targets = agents.filter((agent) => chosen.has(agent.agentId));
  const canSend = !sending && results === null && prompt.trim() !== "" && targets.length > 0;

  const send = async () => {
    if (!canSend) return;
    setSending(true);
    const outcomes = await Promise.all(
      targets.map(async (agent): Promise<[string, Result]> => {
        try {
          // The status store's word too: a program's own event may say it asks or works before its screen shows it.
          return [agent.agentId, await sendPrompt(agent, prompt, { status: statuses.get(agent.agentId)?.status })];
        } catch (error) {
          console.error("Failed to send the prompt:", error);
          return [agent.agentId, { failed: failureText(error) }];
        }
      }),
    );
    const done = new Map(outcomes);
    setResults(done);
    setSending(false);
    const sent = [...done.values()].filter((result) => "sent" in result && result.sent).length;
    analytics?.capture("Send to Agents", { $screen_name: "Agents/Send", chosen: targets.length, sent });
  };

  const toggle = (agentId: string, on: boolean) =>
    setChosen((now) => {
      const next = new Set(now);
      if (on) next.add(agentId);
      else next.delete(agentId);
      return next;
    });

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="max-w-[480px]">
        <DialogHeader>
          <DialogTitle>Send to Agents</DialogTitle>
          <DialogDescription>
            One prompt to each agent chosen. An agent that is busy, asks a question or has text typed is skipped.
          </DialogDescription>
        </DialogHeader>
        <ul aria-label="Agents" className="-mx-1 flex max-h-[240px] flex-col gap-0.5 overflow-y-auto">
          {agents.map((agent) => {
            const status = statuses.get(agent.agentId)?.status ?? "idle";
            const result = results?.get(agent.agentId);
            const id = `send-to-${agent.agentId}`;
            return (
              <li key={agent.agentId} data-send-agent={agent.agentId} className="flex items-center gap-2.5 rounded-md px-1 py-1">
                <Checkbox
                  id={id}
                  checked={chosen.has(agent.agentId)}
                  disabled={sending || results !== null}
                  onCheckedChange={(checked) => toggle(agent.agentId, checked === true)}
                />
                <label htmlFor={id} className="flex min-w-0 flex-1 items-center gap-2">
                  <AgentTypeBadge type={agent.agentType} size="sm" />
                  <span className="flex min-w-0 flex-col">
                    <span className="truncate text-[13px] leading-5">{agent.agentName}</span>
                    <span className="truncate text-[11px] leading-4 text-muted-foreground">{agent.taskName}</span>
                  </span>
                </label>
                {result ? (
                  <span
                    data-send-result
                    className={cn(
                      "flex shrink-0 items-center gap-1 text-xs",
                      "sent" in result && result.sent ? "text-foreground" : "text-muted-foreground",
                    )}
                  >
                    {"sent" in result && result.sent ? (
                      <CheckIcon className="size-3.5 text-primary" />
                    ) : (
                      <CircleSlashIcon className="size-3.5" />
                    )}
                    {resultText(result)}
                  </span>
                ) : (
                  <span className="flex shrink-0 items-center gap-1.5 text-xs text-muted-foreground">
                    <AgentStatusDot status={status} />
                    {STATUS_LABELS[status]}
                  </span>
                )}
              </li>
            );
          })}
        </ul>
        <div className="grid gap-2">
          <Label htmlFor="send-prompt">Prompt</Label>
          <textarea
            id="send-prompt"
            value={prompt}
            disabled={sending || results !== null}
            onChange={(event) => setPrompt(event.target.value)}
            rows={5}
            placeholder="What should each agent do?"
            className={cn(
              "w-full resize-none rounded-md border border-input bg-transparent px-3 py-2 text-[13px] shadow-xs outline-none",
              "placeholder:text-muted-foreground focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50",
              "disabled:opacity-60 dark:bg-input/30",
            )}
          />
        </div>
        <DialogFooter>
          {results === null ? (
            <>
              <Button variant="outline" onClick={onClose}>
                Cancel
              </Button>
              <Button disabled={!canSend} onClick={() => void send()}>
                {sending && <LoaderCircleIcon className="animate-spin" />}
                Send to {targets.length} {targets.length === 1 ? "Agent" : "Agents"}
              </Button>
            </>
          ) : (
            <Button onClick={onClose}>Done</Button>
          )}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
