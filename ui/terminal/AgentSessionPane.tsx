import { useEffect, useState } from "react";
import { ArchiveIcon, CircleCheckIcon, CircleXIcon, FileDiffIcon, LoaderCircleIcon, PlayIcon, WrenchIcon } from "lucide-react";
import { AgentTypeBadge } from "../agents/AgentTypeBadge";
import { explainSkip, sendPrompt } from "../agents/sendPrompt";
import { Button } from "../components/button";
import { cn } from "../components/cn";
import { useTaskRecord, useWorkspaceRecord } from "../model/queries";
import type { Agent } from "../model/schema";
import { clearFirstPrompt, recordConversation, recordPullRequest, recordSetup, setMergeMode, setUpdateMode } from "../model/writes";
import { choose } from "../platform/dialog";
import { useTaskArchive } from "../tasks/archive";
import type { LandingProps } from "../worktrees/LandingBar";
import { resolvePrompt } from "../worktrees/landing";
import { repositoryScripts, scriptSession, scriptTaskOf, startScript, stopScript } from "../worktrees/scripts";
import { recordedSetup, useTaskScripts } from "../worktrees/useTaskScripts";
import { ScriptPane } from "./ScriptPane";
import { useAgent } from "../base/selection";
import { ArchivedAgentsDialog } from "../tasks/ArchivedAgentsDialog";
import { TaskTypeIcon } from "../tasks/TaskTypeIcon";
import { ChangesView } from "../worktrees/ChangesView";
import { useWorktreeChanges } from "../worktrees/useWorktreeChanges";
import { WorktreeBadge } from "../worktrees/WorktreeBadge";
import { worktreeOf } from "../worktrees/worktrees";
import { AgentUsageBadge } from "../usage/AgentUsageBadge";
import { TerminalPane } from "./TerminalPane";

interface AgentSessionPaneProps {
  workspaceId: string;
  taskId: string;
}

/** The current agent's task: its header with a tab per agent, over the current agent's terminal. */
export function AgentSessionPane({ workspaceId, taskId }: AgentSessionPaneProps) {
  // The pane's own task and workspace: its agent's, whichever workspace the sidebar shows.
  const currentTaskId: string | null = taskId;
  const activeWorkspaceId: string | null = workspaceId;
  const { currentAgentId, setCurrentAgentId } = useAgent();
  const task = useTaskRecord(taskId);
  const [archivedOpen, setArchivedOpen] = useState(false);
  // A worktree task's Changes, Setup or Run tab, shown instead of the agent's terminal.
  const [view, setView] = useState<"agent" | "changes" | "setup" | "run">("agent");
  const workspace = useWorkspaceRecord(activeWorkspaceId ?? undefined);
  const { archiveTask } = useTaskArchive(workspace.$isLoaded ? workspace.host : undefined);
  const [scriptsAsked, setScriptsAsked] = useState(0);
  const [scriptFault, setScriptFault] = useState<string | null>(null);

  const agents: Agent[] = task.$isLoaded ? task.agents.filter((agent) => agent.$isLoaded && agent.archivedAt === undefined) : [];
  const archivedCount = task.$isLoaded ? task.agents.filter((agent) => agent.$isLoaded && agent.archivedAt !== undefined).length : 0;
  const current = agents.find((agent) => agent.id === currentAgentId);
  const worktree = task.$isLoaded ? worktreeOf(task) : null;
  const changes = useWorktreeChanges(worktree);
  const scripts = useTaskScripts(worktree ? (currentTaskId ?? null) : null, scriptsAsked);
  const showingChanges = view === "changes" && worktree !== null;
  const showingScript = (view === "setup" || view === "run") && worktree !== null ? view : null;
  useEffect(() => setView("agent"), [currentTaskId]);

  // What tmux says of setup goes with the task, so it outlives the session.
  const setupNow = scripts ? recordedSetup(scripts.setup) : null;
  useEffect(() => {
    if (task.$isLoaded && setupNow) recordSetup(task, setupNow.state, setupNow.exitCode);
  }, [task.$isLoaded, setupNow?.state, setupNow?.exitCode]);

  // A refused repository file is said where the scripts are.
  const folder = workspace.$isLoaded ? workspace.path : null;
  useEffect(() => {
    setScriptFault(null);
    if (!folder || !showingScript) return;
    let shown = true;
    void repositoryScripts(folder).then(
      (read) => shown && setScriptFault(read.error),
      () => {},
    );
    return () => {
      shown = false;
    };
  }, [folder, showingScript]);

  const scriptTask = task.$isLoaded && worktree && workspace.$isLoaded ? scriptTaskOf(workspace, task, worktree) : null;

  const landing: LandingProps | undefined =
    task.$isLoaded && worktree && workspace.$isLoaded
      ? {
          worktree,
          folder: workspace.path,
          taskName: task.name ?? "Unnamed Task",
          updateMode: workspace.updateMode ?? "merge",
          onUpdateMode: (mode) => setUpdateMode(workspace, mode),
          mergeMode: workspace.mergeMode ?? "merge",
          onMergeMode: (mode) => setMergeMode(workspace, mode),
          pullRequest: task.pullRequest,
          onPullRequest: (number) => recordPullRequest(task, number),
          onAskAgent: async (files) => {
            const agent = current ?? agents[0];
            if (!agent) return "The task has no agent to ask.";
            const target = { agentId: agent.id, agentType: agent.type, host: workspace.host };
            const outcome = await sendPrompt(target, resolvePrompt(files, worktree.baseBranch ?? "the base branch"));
            if (outcome.sent) return null;
            const why = explainSkip(outcome.reason);
            return `${why[0]!.toUpperCase()}${why.slice(1)}: the prompt was not sent.`;
          },
          onMerged: () => {
            void choose(
              `${worktree.branch} is merged into ${worktree.baseBranch ?? "its base"}. Archive the task and remove its worktree? Nothing is lost: the work is on ${worktree.baseBranch ?? "its base"}.`,
              ["Keep Task", "Archive Task"],
              { title: "Merged" },
            ).then((answer) => {
              if (answer === 1) void archiveTask(task, workspace);
            });
          },
        }
      : undefined;

  return (
    <div className="flex h-full flex-col">
      <header data-drag-region className="flex min-h-12 shrink-0 items-center gap-3 border-b px-3">
        <div className="flex shrink-0 items-center gap-1.5 rounded-md bg-muted px-2 py-1 text-[13px] font-medium">
          <TaskTypeIcon type={task.$isLoaded ? task.type : "local"} />
          <span className={cn("max-w-48 truncate", task.$isLoaded && !task.name && "italic text-muted-foreground")}>
            {task.$isLoaded ? (task.name ?? "Unnamed Task") : "Loading..."}
          </span>
        </div>
        <div aria-hidden className="h-5 w-px shrink-0 bg-border" />
        <nav aria-label="Agents" className="flex min-w-0 flex-1 items-center gap-1 overflow-x-auto">
          {agents.length === 0 ? (
            <span className="text-xs text-muted-foreground italic">No agents</span>
          ) : (
            agents.map((agent) => {
              const active = agent.id === currentAgentId && !showingChanges && !showingScript;
              return (
                <button
                  key={agent.id}
                  type="button"
                  role="tab"
                  aria-selected={active}
                  data-agent-tab={agent.id}
                  onClick={() => {
                    setView("agent");
                    setCurrentAgentId(agent.id);
                  }}
                  className={cn(
                    // Tabs give up width before the list scrolls; names truncate.
                    "flex h-7 min-w-20 shrink items-center gap-1.5 rounded-md px-2 text-[13px] outline-none transition-colors",
                    "focus-visible:ring-[3px] focus-visible:ring-ring/50",
                    active
                      ? "bg-muted font-medium text-foreground shadow-[inset_0_0_0_1px_var(--border)]"
                      : "text-muted-foreground hover:bg-muted/60 hover:text-foreground",
                  )}
                >
                  <AgentTypeBadge type={agent.type} size="sm" />
                  <span className="min-w-0 max-w-40 truncate">{agent.name ?? "Unnamed Agent"}</span>
                </button>
              );
            })
          )}
          {worktree && (
            <button
              type="button"
              role="tab"
              aria-selected={showingChanges}
              onClick={() => setView("changes")}
              className={cn(
                "flex h-7 shrink-0 items-center gap-1.5 rounded-md px-2 text-[13px] outline-none transition-colors",
                "focus-visible:ring-[3px] focus-visible:ring-ring/50",
                showingChanges
                  ? "bg-muted font-medium text-foreground shadow-[inset_0_0_0_1px_var(--border)]"
                  : "text-muted-foreground hover:bg-muted/60 hover:text-foreground",
              )}
            >
              <FileDiffIcon className="size-3.5" />
              Changes
              {changes && changes.files.length > 0 && (
                <span className="rounded bg-muted-foreground/15 px-1 text-[11px] tabular-nums">{changes.files.length}</span>
              )}
            </button>
          )}
          {worktree && task.$isLoaded && (task.setupState !== undefined || scripts?.setup.exists) && (
            <ScriptTab
              label="Setup"
              selected={showingScript === "setup"}
              onSelect={() => setView("setup")}
              icon={
                task.setupState === "running" ? (
                  <LoaderCircleIcon className="size-3.5 animate-spin" />
                ) : task.setupState === "failed" ? (
                  <CircleXIcon className="size-3.5 text-destructive" />
                ) : task.setupState === "done" ? (
                  <CircleCheckIcon className="size-3.5 text-emerald-600 dark:text-emerald-400" />
                ) : (
                  <WrenchIcon className="size-3.5" />
                )
              }
            />
          )}
          {worktree && (
            <ScriptTab
              label="Run"
              selected={showingScript === "run"}
              onSelect={() => setView("run")}
              icon={<PlayIcon className={cn("size-3.5", scripts?.run.running && "text-emerald-600 dark:text-emerald-400")} />}
            />
          )}
        </nav>
        {current && !showingChanges && <AgentUsageBadge agentId={current.id} />}
        <Button
          variant="subtle"
          size="icon-sm"
          aria-label="View archived agents"
          title="View archived agents"
          disabled={archivedCount === 0}
          onClick={() => setArchivedOpen(true)}
        >
          <ArchiveIcon />
        </Button>
      </header>
      {worktree && (
        <div className="flex h-7 shrink-0 items-center border-b px-3">
          <WorktreeBadge worktree={worktree} changes={changes} />
        </div>
      )}
      <div className="min-h-0 flex-1">
        {showingChanges && worktree && <ChangesView worktree={worktree} changes={changes} landing={landing} />}
        {showingScript && worktree && activeWorkspaceId && task.$isLoaded && (
          <ScriptPane
            key={`${currentTaskId}-${showingScript}`}
            kind={showingScript}
            session={scriptSession(task.id, showingScript)}
            workspaceId={activeWorkspaceId}
            cwd={worktree.path}
            state={scripts ? scripts[showingScript] : null}
            recorded={showingScript === "setup" && task.setupState ? { state: task.setupState, exitCode: task.setupExitCode } : undefined}
            port={task.port}
            unavailable={scriptFault}
            onStart={async () => {
              if (!scriptTask) return;
              await startScript(scriptTask, showingScript);
              if (showingScript === "setup") recordSetup(task, "running");
              setScriptsAsked((asked) => asked + 1);
            }}
            onStop={async () => {
              await stopScript(task.id, showingScript);
              setScriptsAsked((asked) => asked + 1);
            }}
          />
        )}
        {!showingChanges && !showingScript && activeWorkspaceId && (
          <TerminalPane
            workspaceId={workspaceId}
            agentId={currentAgentId}
            // An agent outside the list (archived meanwhile) still needs a type to detect with.
            agentType={current?.type ?? "claude-code-cli"}
            agentName={current?.name ?? ""}
            folder={worktree?.path}
            folderMissing={changes ? !changes.exists : undefined}
            conversationId={current?.conversationId}
            onConversation={(conversationId) => current && recordConversation(current, conversationId)}
            firstPrompt={current?.firstPrompt}
            onFirstPromptUsed={() => current && clearFirstPrompt(current)}
          />
        )}
      </div>
      {archivedOpen && task.$isLoaded && <ArchivedAgentsDialog task={task} onClose={() => setArchivedOpen(false)} />}
    </div>
  );
}

function ScriptTab({ label, selected, onSelect, icon }: { label: string; selected: boolean; onSelect: () => void; icon: React.ReactNode }) {
  return (
    <button
      type="button"
      role="tab"
      aria-selected={selected}
      data-script-tab={label.toLowerCase()}
      onClick={onSelect}
      className={cn(
        "flex h-7 shrink-0 items-center gap-1.5 rounded-md px-2 text-[13px] outline-none transition-colors",
        "focus-visible:ring-[3px] focus-visible:ring-ring/50",
        selected
          ? "bg-muted font-medium text-foreground shadow-[inset_0_0_0_1px_var(--border)]"
          : "text-muted-foreground hover:bg-muted/60 hover:text-foreground",
      )}
    >
      {icon}
      {label}
    </button>
  );
}
