import type { AccountTree } from "../model/queries";
import { agentDisplayName, taskDisplayName } from "../model/displayNames";
import type { WatchedAgent } from "./attention";

export type Watched = ReadonlyMap<string, WatchedAgent>;

export const NOTHING_WATCHED: Watched = new Map();

/** Every agent that is not archived, in a task that is not archived, of every workspace. */
export function watchedAgents(account: AccountTree): Watched {
  const agents = new Map<string, WatchedAgent>();
  account.root.workspaces.forEach((workspace) =>
    workspace.tasks.forEach((task) => {
      if (task.archivedAt !== undefined) return;
      task.agents.forEach((agent) => {
        if (agent.archivedAt !== undefined) return;
        const agentId = agent.$jazz.id;
        agents.set(agentId, {
          agentId,
          agentType: agent.type,
          agentName: agentDisplayName(agent),
          taskId: task.$jazz.id,
          taskName: taskDisplayName(task),
          workspaceId: workspace.$jazz.id,
          workspaceName: workspace.name,
          host: workspace.host,
        });
      });
    }),
  );
  return agents;
}
