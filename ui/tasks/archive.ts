import { useEffect, useRef } from "react";
import type { TaskWithAgents } from "../model/queries";
import type { Agent } from "../model/schema";
import { setArchived } from "../model/writes";
import { confirm } from "../platform/dialog";
import { invoke } from "../platform/invoke";
import { useAgent, useTask } from "../shell/selection";
import { useTerminalStatusContext } from "../status/TerminalStatusProvider";

function liveSessions(sessionNames: string[]): Promise<string[]> {
  return invoke<string[]>("check_tmux_sessions_batch", { sessionNames });
}

async function killSessions(sessionNames: string[]): Promise<void> {
  await invoke("kill_tmux_sessions_batch", { sessionNames });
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

/** Archiving a task ends its agents' live tmux sessions, after asking. */
export function useTaskArchive() {
  const { setTerminated } = useTerminalStatusContext();
  const { latest, setCurrentTaskId, setCurrentAgentId } = useLatestSelection();

  /** True once archived; false when the user declined or the host failed, which leaves the task as it was. */
  const archiveTask = async (task: TaskWithAgents): Promise<boolean> => {
    try {
      // Archived agents too: their sessions may still run.
      const agentIds = task.agents.map((agent) => agent.$jazz.id);
      if (agentIds.length > 0) {
        const live = await liveSessions(agentIds);
        if (live.length > 0) {
          const sessions = `${live.length} active agent session${live.length > 1 ? "s" : ""}`;
          const confirmed = await confirm(`This will terminate ${sessions}. Are you sure you want to archive this task?`, {
            title: "Archive Task",
            kind: "warning",
            okLabel: "Archive",
            cancelLabel: "Cancel",
          });
          if (!confirmed) return false;
          await killSessions(live);
        }
        for (const agentId of agentIds) setTerminated(agentId);
        const { currentAgentId } = latest.current;
        if (currentAgentId !== null && agentIds.includes(currentAgentId)) setCurrentAgentId(null);
      }
      if (latest.current.currentTaskId === task.$jazz.id) setCurrentTaskId(null);
      setArchived(task, true);
      return true;
    } catch (error) {
      console.error("Failed to archive task:", error);
      return false;
    }
  };

  const unarchiveTask = (task: TaskWithAgents) => setArchived(task, false);

  return { archiveTask, unarchiveTask };
}

/** Archiving an agent ends its live tmux session, after asking. */
export function useAgentArchive() {
  const { setTerminated } = useTerminalStatusContext();
  const { latest, setCurrentAgentId } = useLatestSelection();

  /** True once archived; false when the user declined or the store failed. */
  const archiveAgent = async (agent: Agent): Promise<boolean> => {
    const agentId = agent.$jazz.id;
    try {
      const live = await liveSessions([agentId]);
      if (live.includes(agentId)) {
        const confirmed = await confirm(
          "This will terminate the active agent session. Are you sure you want to archive this agent?",
          { title: "Archive Agent", kind: "warning", okLabel: "Archive", cancelLabel: "Cancel" },
        );
        if (!confirmed) return false;
        await killSessions(live);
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
