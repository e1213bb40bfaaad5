import { useEffect, useRef } from "react";
import type { AgentType } from "../agents/agentTypeRegistry";
import { hostSessionInput } from "../agents/sendPrompt";
import { useAgent, useTask } from "../base/selection";
import type { AgentStatus } from "../detection/types";
import { currentTree } from "../model/records";
import { appendAgent, appendTask, appendWorktreeTask, clearFirstPrompt, setArchived } from "../model/writes";
import { listenAgentEvents, serveControlRequests } from "../platform/control";
import { invoke } from "../platform/invoke";
import { endSessions, liveSessions, pollRemoteSessions } from "../platform/sessions";
import { isAgentEvent } from "../status/statusStore";
import { useTerminalStatusContext, type TerminalStatusContextValue } from "../status/TerminalStatusProvider";
import { startInBackground } from "../terminal/resumeInBackground";
import { useUsage } from "../usage/UsageProvider";
import { createWorktree } from "../worktrees/worktrees";
import { createControlService, statusOfSnapshot, type ControlWorld, type FoundAgent } from "./controlService";

interface PaneSnapshot {
  content: string;
  currentCommand: string;
}

const folderOf = ({ workspace, task }: Pick<FoundAgent, "workspace" | "task">) => task.worktreePath ?? workspace.path;

async function paneOf({ workspace, agent }: FoundAgent): Promise<PaneSnapshot & { alive: boolean }> {
  const name = agent.id;
  if (workspace.host) {
    const { alive, panes } = await pollRemoteSessions(workspace.host, [name]);
    const pane = panes[name];
    return { alive: alive.includes(name), content: pane?.content ?? "", currentCommand: pane?.currentCommand ?? "" };
  }
  const live = await invoke<string[]>("check_tmux_sessions_batch", { sessionNames: [name] });
  if (!live.includes(name)) return { alive: false, content: "", currentCommand: "" };
  const pane = await invoke<PaneSnapshot>("get_tmux_pane_snapshot", { sessionName: name });
  return { alive: true, ...pane };
}

/**
 * Carries out the control socket's requests for as long as the window's page
 * runs, and hands the agent programs' reports (their hooks run kestrum-ctl)
 * to the status store.
 */
export function ControlService() {
  const statuses = useTerminalStatusContext();
  const { currentTaskId, setCurrentTaskId } = useTask();
  const { currentAgentId, setCurrentAgentId } = useAgent();
  const usage = useUsage();
  // Requests run long after a render; they read what is current when they act.
  const latest = useRef({ statuses, currentTaskId, currentAgentId, usage });
  latest.current = { statuses, currentTaskId, currentAgentId, usage };

  useEffect(() => {
    const status = (): TerminalStatusContextValue => latest.current.statuses;
    const world: ControlWorld = {
      tree: async () => {
        const tree = currentTree();
        if (!tree.$isLoaded) throw new Error("the records are not open yet");
        return tree;
      },
      status: async (found) => {
        // An agent the window follows has its status in the store; any other is read from its pane now.
        if (status().getResult(found.agent.id)) return status().getStatus(found.agent.id);
        const pane = await paneOf(found);
        return pane.alive ? statusOfSnapshot(found.agent.type, pane.content, pane.currentCommand) : "terminated";
      },
      waitFor: async (found, holds, timeoutMs) => {
        const agentId = found.agent.id;
        const first = await world.status(found);
        if (holds(first)) return first;
        // Followed by the status poll while the wait lasts, whether or not its row is shown.
        status().registerAgent(agentId, found.agent.type, found.workspace.host);
        try {
          return await new Promise<AgentStatus | null>((done) => {
            const check = () => {
              const now = status().getResult(agentId)?.status;
              if (now !== undefined && holds(now)) finish(now);
            };
            const unsubscribe = status().subscribe(check);
            const timer = setTimeout(() => finish(null), timeoutMs);
            function finish(result: AgentStatus | null) {
              unsubscribe();
              clearTimeout(timer);
              done(result);
            }
            check();
          });
        } finally {
          status().unregisterAgent(agentId);
        }
      },
      screen: async (found) => {
        const pane = await paneOf(found);
        if (!pane.alive) throw new Error("the agent's session is not running");
        return pane;
      },
      input: hostSessionInput,
      createTask: async (workspace, name, type: AgentType, worktree, firstPrompt) => {
        const made = worktree
          ? await appendWorktreeTask(workspace, { name }, { type, firstPrompt }, (taskId) => createWorktree(workspace.path, name, taskId))
          : appendTask(workspace, { name, type: "local" }, { type, firstPrompt });
        return { workspace, ...made };
      },
      createAgent: async ({ workspace, task }, name, type, firstPrompt) => ({
        workspace,
        task,
        agent: appendAgent(task, { name, type, firstPrompt }),
      }),
      start: async (found) => {
        // A remote agent starts when it is opened in the window, with its first prompt.
        if (found.workspace.host) return;
        const agentId = found.agent.id;
        if ((await liveSessions([{ name: agentId }])).length > 0) return;
        const { firstPrompt } = found.agent;
        await startInBackground(
          { agentId, agentName: found.agent.name ?? "", agentType: found.agent.type },
          folderOf(found),
          firstPrompt ? { firstPrompt } : undefined,
        );
        // The session holds the prompt now; it is never sent twice.
        if (firstPrompt) clearFirstPrompt(found.agent);
      },
      usage: () => latest.current.usage,
      archive: async ({ workspace, task }) => {
        // As the window archives when the user confirms and keeps the worktree: the sessions end first.
        const agentIds = task.agents.map((agent) => agent.id);
        const sessions = agentIds.map((name) => ({ name, host: workspace.host }));
        const live = await liveSessions(sessions, { strict: true });
        if (live.length > 0) await endSessions(live);
        for (const agentId of agentIds) status().setTerminated(agentId);
        const { currentAgentId: shownAgent, currentTaskId: shownTask } = latest.current;
        if (shownAgent !== null && agentIds.includes(shownAgent)) setCurrentAgentId(null);
        if (shownTask === task.id) setCurrentTaskId(null);
        setArchived(task, true);
      },
    };
    const handle = createControlService(world);
    const unlisten: (() => void)[] = [];
    let stopped = false;
    const keep = (what: string) => [
      (stop: () => void) => (stopped ? stop() : unlisten.push(stop)),
      (error: unknown) => console.error(`[Control] ${what}:`, error),
    ] as const;
    serveControlRequests(({ cmd, args }) => handle(cmd, args)).then(...keep("Requests are not served"));
    listenAgentEvents(({ agent, event, at }) => {
      if (isAgentEvent(event)) status().applyEvent(agent, event, typeof at === "number" ? at : undefined);
    }).then(...keep("The agent programs' reports are not heard"));
    return () => {
      stopped = true;
      for (const stop of unlisten) stop();
    };
  }, [setCurrentAgentId, setCurrentTaskId]);

  return null;
}
