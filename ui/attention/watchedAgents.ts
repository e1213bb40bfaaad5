import type { AccountTree } from "../model/queries";
import type { AgentType } from "../model/schema";
import { agentDisplayName, taskDisplayName } from "../model/displayNames";
import type { WatchedAgent } from "./attention";

export interface Watched {
  agents: ReadonlyMap<string, WatchedAgent>;
  types: ReadonlyMap<string, AgentType>;
}

export const NOTHING_WATCHED: Watched = { agents: new Map(), types: new Map() };

/** Every agent that is not archived, in a task that is not archived, of every workspace. */
export function watchedAgents(account: AccountTree): Watched {
  const agents = new Map<string, WatchedAgent>();
  const types = new Map<string, AgentType>();
  account.root.workspaces.forEach((workspace) =>
    workspace.tasks.forEach((task) => {
      if (task.archivedAt !== undefined) return;
      task.agents.forEach((agent) => {
        if (agent.archivedAt !== undefined) return;
        const agentId = agent.$jazz.id;
        agents.set(agentId, {
          agentId,
          agentName: agentDisplayName(agent),
          taskId: task.$jazz.id,
          taskName: taskDisplayName(task),
          workspaceId: workspace.$jazz.id,
          workspaceName: workspace.name,
        });
        types.set(agentId, agent.type);
      });
    }),
  );
  return { agents, types };
}
