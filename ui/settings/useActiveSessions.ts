import { useCallback, useEffect, useMemo, useState } from "react";
import { allAgentIds, useAccountTree, type AccountTree } from "../model/queries";
import { invoke } from "../platform/invoke";

export interface ActiveAgent {
  id: string;
  name: string | undefined;
  type: string;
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
function activeTree(account: AccountTree, active: ReadonlySet<string>): ActiveWorkspace[] {
  return account.root.workspaces.flatMap((workspace) => {
    const tasks = workspace.tasks.flatMap((task) => {
      const agents = task.agents
        .filter((agent) => active.has(agent.$jazz.id))
        .map((agent) => ({ id: agent.$jazz.id, name: agent.name, type: agent.type }));
      return agents.length > 0
        ? [{ id: task.$jazz.id, name: task.name, isArchived: task.archivedAt !== undefined, agents }]
        : [];
    });
    return tasks.length > 0 ? [{ id: workspace.$jazz.id, name: workspace.name, tasks }] : [];
  });
}

/** The agents whose tmux sessions run, by workspace and task, queried whenever the set of agents changes. */
export function useActiveSessions(): ActiveSessions {
  const account = useAccountTree();
  const loaded = account.$isLoaded;

  // One text per set of identifiers, so edits that keep the set send no query.
  const idKey = loaded ? [...new Set(allAgentIds(account))].sort().join("\n") : "";
  const agentIds = useMemo(() => (idKey ? idKey.split("\n") : []), [idKey]);

  const [active, setActive] = useState(NONE);
  const [running, setRunning] = useState(0);

  // Queries may overlap; the last answer to arrive sets the list.
  const query = useCallback(async (names: string[]) => {
    setRunning((count) => count + 1);
    try {
      const live = names.length === 0 ? [] : await invoke<string[]>("check_tmux_sessions_batch", { sessionNames: names });
      setActive((current) => (sameMembers(current, live) ? current : new Set(live)));
    } catch (error) {
      console.error("Failed to check active sessions:", error);
    } finally {
      setRunning((count) => count - 1);
    }
  }, []);

  useEffect(() => {
    if (loaded) void query(agentIds);
  }, [loaded, agentIds, query]);

  const refresh = useCallback(() => void query(agentIds), [query, agentIds]);
  const workspaces = useMemo(() => (loaded ? activeTree(account, active) : []), [loaded, account, active]);
  const totalActiveSessions = workspaces.reduce(
    (sum, workspace) => sum + workspace.tasks.reduce((inTask, task) => inTask + task.agents.length, 0),
    0,
  );

  return { workspaces, totalActiveSessions, isLoading: running > 0, refresh };
}
