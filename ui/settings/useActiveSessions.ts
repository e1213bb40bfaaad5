import { useCallback, useEffect, useMemo, useState } from "react";
import { allAgentSessions, useRecordTree, type Tree, type AgentSession } from "../model/queries";
import { liveSessions } from "../platform/sessions";

export interface ActiveAgent {
  id: string;
  name: string | undefined;
  type: string;
  /** The ssh host its session runs on; none for this machine. */
  host?: string;
}

export interface ActiveTask {
  id: string;
  name: string | undefined;
  isArchived: boolean;
  agents: ActiveAgent[];
}

export interface ActiveWorkspace {
  id: string;
  name: string;
  host?: string;
  tasks: ActiveTask[];
}

export interface ActiveSessions {
  workspaces: ActiveWorkspace[];
  totalActiveSessions: number;
  isLoading: boolean;
  refresh: () => void;
}

const NONE: ReadonlySet<string> = new Set();

function sameMembers(set: ReadonlySet<string>, names: string[]): boolean {
  const answered = new Set(names);
  return answered.size === set.size && [...answered].every((name) => set.has(name));
}

// Tasks without an active agent and workspaces without such a task are left out.
function activeTree(account: Tree, active: ReadonlySet<string>): ActiveWorkspace[] {
  return account.workspaces.flatMap((workspace) => {
    const tasks = workspace.tasks.flatMap((task) => {
      const agents = task.agents
        .filter((agent) => active.has(agent.id))
        .map((agent) => ({
          id: agent.id,
          name: agent.name,
          type: agent.type,
          host: workspace.host,
        }));
      return agents.length > 0
        ? [{ id: task.id, name: task.name, isArchived: task.archivedAt !== undefined, agents }]
        : [];
    });
    if (tasks.length === 0) return [];
    return [{ id: workspace.id, name: workspace.name, host: workspace.host, tasks }];
  });
}

/** The agents whose tmux sessions run, by workspace and task, queried whenever the set of agents changes. */
export function useActiveSessions(): ActiveSessions {
  const account = useRecordTree();
  const loaded = account.$isLoaded;

  // One text per set of sessions, so edits that keep the set send no query.
  const sessionKey = loaded ? JSON.stringify(allAgentSessions(account).sort((a, b) => a.name.localeCompare(b.name))) : "[]";
  const sessions = useMemo(() => JSON.parse(sessionKey) as AgentSession[], [sessionKey]);

  const [active, setActive] = useState(NONE);
  const [running, setRunning] = useState(0);

  // Queries may overlap; the last answer to arrive sets the list.
  const query = useCallback(async (asked: AgentSession[]) => {
    setRunning((count) => count + 1);
    try {
      const live = asked.length === 0 ? [] : (await liveSessions(asked)).map((session) => session.name);
      setActive((current) => (sameMembers(current, live) ? current : new Set(live)));
    } catch (error) {
      console.error("Failed to check active sessions:", error);
    } finally {
      setRunning((count) => count - 1);
    }
  }, []);

  useEffect(() => {
    if (loaded) void query(sessions);
  }, [loaded, sessions, query]);

  const refresh = useCallback(() => void query(sessions), [query, sessions]);
  const workspaces = useMemo(() => (loaded ? activeTree(account, active) : []), [loaded, account, active]);
  const totalActiveSessions = workspaces.reduce(
    (sum, workspace) => sum + workspace.tasks.reduce((inTask, task) => inTask + task.agents.length, 0),
    0,
  );

  return { workspaces, totalActiveSessions, isLoading: running > 0, refresh };
}
