import { useEffect, useRef } from "react";
import type { Task } from "../model/queries";
import type { Agent, Workspace } from "../model/schema";
import { forgetWorktree, markWorktreeRemoved, setArchived } from "../model/writes";
import { choose, confirm, message } from "../platform/dialog";
import { endSessions, liveSessions as runningSessions } from "../platform/sessions";
import { useAgent, useTask } from "../base/selection";
import { useTerminalStatusContext } from "../status/TerminalStatusProvider";
import { scriptTaskOf, stopScript, teardownWorktree } from "../worktrees/scripts";
import { confirmLoss, lossOf, removalRisk, removeWorktree, worktreeOf } from "../worktrees/worktrees";

/** The workspace fields a task's scripts run with. */
export type ScriptWorkspace = Pick<Workspace, "path" | "setupScript" | "runScript" | "teardownScript" | "copyPatterns">;

// A remote workspace's sessions are asked about and ended on its host; one
// out of reach fails the question rather than leaving sessions running unseen.
function sessionsOf(names: string[], host: string | undefined) {
  return names.map((name) => ({ name, host }));
}

async function liveSessions(names: string[], host: string | undefined): Promise<string[]> {
  return (await runningSessions(sessionsOf(names, host), { strict: true })).map((session) => session.name);
}

async function killSessions(names: string[], host: string | undefined): Promise<void> {
  await endSessions(sessionsOf(names, host));
}

// The user may pick another task or agent while the host or the confirmation
// is answering; what gets cleared is the selection at that moment.
function useLatestSelection() {
  const { currentTaskId, setCurrentTaskId } = useTask();
  const { currentAgentId, setCurrentAgentId } = useAgent();
  const latest = useRef({ currentTaskId, currentAgentId });
  useEffect(() => {
    latest.current = { currentTaskId, currentAgentId };
  }, [currentTaskId, currentAgentId]);
  return { latest, setCurrentTaskId, setCurrentAgentId };
}

type WorktreeAnswer = { remove: false } | { remove: true; force: boolean };

/**
 * Asks what becomes of an archived task's worktree, naming what removing it
 * would lose, and twice when work would be lost. Null when the user closed a
 * question: the task stays as it was.
 */
async function askAboutWorktree(task: Task): Promise<WorktreeAnswer | null> {
  const worktree = worktreeOf(task);
  if (!worktree) return { remove: false };
  const risk = await removalRisk(worktree);
  if (!risk.exists) return { remove: false };
  const base = worktree.baseBranch ?? "the commit it started from";
  const lost = lossOf(risk, `not on ${base}`);
  const question = `“${task.name ?? "Unnamed Task"}” has its own git worktree on branch ${worktree.branch}. ${
    lost ? `Removing it would lose ${lost}.` : `It has no uncommitted changes and no commits that are not on ${base}.`
  }`;
  const choice = await choose(question, ["Keep Worktree", "Remove Worktree"], { title: "Task Worktree", kind: "warning" });
  if (choice !== 1) return choice === 0 ? { remove: false } : null;
  if (!lost) return { remove: true, force: false };
  const sure = await confirmLoss(lost);
  if (sure !== 1) return sure === 0 ? { remove: false } : null;
  return { remove: true, force: true };
}

/**
 * The task's scripts end with it; a worktree that goes is torn down first.
 * A teardown that failed is said, and the removal goes on.
 */
async function endScripts(task: Task, answer: WorktreeAnswer, workspace: ScriptWorkspace | undefined): Promise<void> {
  const worktree = worktreeOf(task);
  if (!worktree || !workspace) return;
  try {
    if (!answer.remove) {
      await Promise.all([stopScript(task.id, "run"), stopScript(task.id, "setup")]);
      return;
    }
    const teardown = await teardownWorktree(scriptTaskOf(workspace, task, worktree));
    const failed = teardown.error ?? (teardown.exitCode !== null && teardown.exitCode !== 0 ? `It ended with exit status ${teardown.exitCode}.` : null);
    if (!failed) return;
    const output = teardown.output ? `\n\n${teardown.output.split("\n").slice(-12).join("\n")}` : "";
    void message(`The teardown script of “${task.name ?? "Unnamed Task"}” failed. ${failed} The worktree was removed all the same.${output}`, {
      title: "Teardown Failed",
      kind: "warning",
    });
  } catch (error) {
    console.error("[Teardown] The task's scripts could not be ended:", error);
  }
}

/** Removes the worktree as answered; false, after saying why, when git could not. */
async function removeAsAnswered(task: Task, answer: WorktreeAnswer): Promise<boolean> {
  const worktree = worktreeOf(task);
  if (!answer.remove || !worktree) return true;
  try {
    await removeWorktree(worktree, answer.force);
  } catch (error) {
    await message(`The worktree could not be removed: ${typeof error === "string" ? error : String(error)}`, {
      title: "Archive Task",
      kind: "error",
    });
    return false;
  }
  markWorktreeRemoved(task);
  return true;
}

/** Archiving a task ends its agents' live tmux sessions, after asking. */
export function useTaskArchive(host?: string) {
  const { setTerminated } = useTerminalStatusContext();
  const { latest, setCurrentTaskId, setCurrentAgentId } = useLatestSelection();

  /** True once archived; false when the user declined or the host failed, which leaves the task as it was. */
  const archiveTask = async (task: Task, workspace?: ScriptWorkspace): Promise<boolean> => {
    try {
      // Archived agents too: their sessions may still run.
      const agentIds = task.agents.map((agent) => agent.id);
      const live = agentIds.length > 0 ? await liveSessions(agentIds, host) : [];
      if (live.length > 0) {
        const sessions = `${live.length} active agent session${live.length > 1 ? "s" : ""}`;
        const confirmed = await confirm(`This will terminate ${sessions}. Are you sure you want to archive this task?`, {
          title: "Archive Task",
          kind: "warning",
          okLabel: "Archive",
          cancelLabel: "Cancel",
        });
        if (!confirmed) return false;
      }
      // Every question is answered before anything ends; the agents stop before their folder goes.
      const worktree = await askAboutWorktree(task);
      if (!worktree) return false;
      if (live.length > 0) await killSessions(live, host);
      await endScripts(task, worktree, workspace);
      if (!(await removeAsAnswered(task, worktree))) return false;
      if (agentIds.length > 0) {
        for (const agentId of agentIds) setTerminated(agentId);
        const { currentAgentId } = latest.current;
        if (currentAgentId !== null && agentIds.includes(currentAgentId)) setCurrentAgentId(null);
      }
      if (latest.current.currentTaskId === task.id) setCurrentTaskId(null);
      setArchived(task, true);
      return true;
    } catch (error) {
      console.error("Failed to archive task:", error);
      return false;
    }
  };

  // A kept worktree is used again; a removed one leaves the task in the workspace folder, which the user is told.
  const unarchiveTask = (task: Task) => {
    setArchived(task, false);
    if (task.worktreeRemovedAt === undefined) return;
    const name = task.name ?? "Unnamed Task";
    forgetWorktree(task);
    void message(`The worktree of “${name}” was removed when it was archived. The task now works in the workspace folder.`, {
      title: "Restore Task",
    });
  };

  return { archiveTask, unarchiveTask };
}

/** Archiving an agent ends its live tmux session, after asking. */
export function useAgentArchive(host?: string) {
  const { setTerminated } = useTerminalStatusContext();
  const { latest, setCurrentAgentId } = useLatestSelection();

  /** True once archived; false when the user declined or the store failed. */
  const archiveAgent = async (agent: Agent): Promise<boolean> => {
    const agentId = agent.id;
    try {
      const live = await liveSessions([agentId], host);
      if (live.includes(agentId)) {
        const confirmed = await confirm(
          "This will terminate the active agent session. Are you sure you want to archive this agent?",
          { title: "Archive Agent", kind: "warning", okLabel: "Archive", cancelLabel: "Cancel" },
        );
        if (!confirmed) return false;
        await killSessions(live, host);
      }
    } catch (error) {
      // A host that cannot be asked does not keep the agent from being archived.
      console.error("Failed to end the agent's session:", error);
    }
    try {
      setTerminated(agentId);
      if (latest.current.currentAgentId === agentId) setCurrentAgentId(null);
      setArchived(agent, true);
      return true;
    } catch (error) {
      console.error("Failed to archive agent:", error);
      return false;
    }
  };

  const unarchiveAgent = (agent: Agent) => setArchived(agent, false);

  return { archiveAgent, unarchiveAgent };
}
