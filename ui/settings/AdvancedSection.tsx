import { useState } from "react";
import { RefreshCwIcon, Trash2Icon } from "lucide-react";
import { Button } from "../components/button";
import { cn } from "../components/cn";
import { endSessions } from "../platform/sessions";
import { UnheldWorktrees } from "../worktrees/UnheldWorktrees";
import { SettingsGroup, SettingsSection } from "./SettingsGroup";
import { useActiveSessions, type ActiveAgent } from "./useActiveSessions";

const TYPE_LABELS: Record<string, string> = {
  terminal: "Terminal",
  "claude-code-cli": "Claude Code",
  "codex-cli": "Codex",
};

function typeLabel(type: string): string {
  return Object.hasOwn(TYPE_LABELS, type) ? TYPE_LABELS[type]! : type;
}

function countLabel(count: number): string {
  if (count === 0) return "No active sessions";
  return `${count} active ${count === 1 ? "session" : "sessions"}`;
}

interface ActiveSessionRowProps {
  agent: ActiveAgent;
  killing: boolean;
  onKill: () => void;
}

export function ActiveSessionRow({ agent, killing, onKill }: ActiveSessionRowProps) {
  const name = agent.name || "Unnamed Agent";
  return (
    <li aria-label={name} className="flex items-center gap-3 rounded-md py-1 pr-1 pl-2 transition-colors hover:bg-muted/60">
      <div className="flex min-w-0 flex-1 flex-col gap-0.5">
        <span className="truncate text-[13px]">{name}</span>
        <span className="truncate text-xs text-muted-foreground">
          {typeLabel(agent.type)}
          {agent.host && <> · on {agent.host}</>} · <span className="font-mono">{agent.id.slice(0, 20)}...</span>
        </span>
      </div>
      <Button
        variant="destructive"
        size="icon-sm"
        aria-label="Kill Session"
        title="Kill Session"
        disabled={killing}
        onClick={onKill}
      >
        <Trash2Icon />
      </Button>
    </li>
  );
}

export function AdvancedSection() {
  const { workspaces, totalActiveSessions, isLoading, refresh } = useActiveSessions();
  // Kills of different agents may run at once; each disables only its own button.
  const [killing, setKilling] = useState<ReadonlySet<string>>(() => new Set());

  const kill = async (agentId: string, host?: string) => {
    setKilling((current) => new Set(current).add(agentId));
    try {
      await endSessions([{ name: agentId, host }]);
      refresh();
    } catch (error) {
      console.error("Failed to kill session:", error);
    } finally {
      setKilling((current) => {
        const next = new Set(current);
        next.delete(agentId);
        return next;
      });
    }
  };

  return (
    <SettingsSection title="Advanced" description="Developer and debugging options">
      <SettingsGroup title="Active Sessions" description="Manage running tmux sessions for all tracked agents">
        <div className="flex items-center justify-between gap-4">
          <p className="text-[13px]">{countLabel(totalActiveSessions)}</p>
          <Button variant="outline" size="sm" disabled={isLoading} onClick={refresh}>
            <RefreshCwIcon className={cn("size-3.5", isLoading && "animate-spin")} />
            Refresh
          </Button>
        </div>
        {workspaces.length > 0 && (
          <div className="flex flex-col gap-4 rounded-lg border p-3">
            {workspaces.map((workspace) => (
              <div key={workspace.id} className="flex flex-col gap-2">
                <p className="font-heading text-[11px] font-semibold tracking-[0.08em] text-muted-foreground uppercase">
                  {workspace.name || "Unnamed Workspace"}
                  {workspace.host && <span className="ml-1.5 normal-case tracking-normal">· {workspace.host}</span>}
                </p>
                {workspace.tasks.map((task) => (
                  <div key={task.id} className="ml-1 flex flex-col gap-1 border-l pl-3">
                    <p className="flex items-center gap-2 text-[13px] font-medium">
                      {task.name || "Unnamed Task"}
                      {task.isArchived && (
                        <span className="rounded-sm bg-muted px-1.5 py-px text-[10px] font-medium text-muted-foreground">
                          Archived
                        </span>
                      )}
                    </p>
                    <ul aria-label={task.name || "Unnamed Task"} className="flex flex-col">
                      {task.agents.map((agent) => (
                        <ActiveSessionRow
                          key={agent.id}
                          agent={agent}
                          killing={killing.has(agent.id)}
                          onKill={() => void kill(agent.id, agent.host)}
                        />
                      ))}
                    </ul>
                  </div>
                ))}
              </div>
            ))}
          </div>
        )}
      </SettingsGroup>
      <SettingsGroup title="Unused Worktrees" description="Git worktrees the app made for tasks that no task holds any more">
        <UnheldWorktrees />
      </SettingsGroup>
    </SettingsSection>
  );
}
