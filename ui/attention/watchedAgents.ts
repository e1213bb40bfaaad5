import type { Tree } from "../model/queries";
import { agentDisplayName, taskDisplayName } from "../model/displayNames";
import type { WatchedAgent } from "./attention";

export type Watched = ReadonlyMap<string, WatchedAgent>;

export const NOTHING_WATCHED: Watched = new Map();

// Several views ask for the same tree's set in one render; the tree is
// immutable, so its set is made once.
const made = new WeakMap<Tree, Watched>();

/** Every agent that is not archived, in a task that is not archived, of every workspace. */
export function watchedAgents(account: Tree): Watched {
  let agents = made.get(account);
  if (!agents) {
    agents = collect(account);
    made.set(account, agents);
  }
  return agents;
}

function collect(account: Tree): Watched {
  const agents = new Map<string, WatchedAgent>();
  account.workspaces.forEach((workspace) =>
    workspace.tasks.forEach((task) => {
      if (task.archivedAt !== undefined) return;
      task.agents.forEach((agent) => {
        if (agent.archivedAt !== undefined) return;
        const agentId = agent.id;
        agents.set(agentId, {
          agentId,
          agentType: agent.type,
          agentName: agentDisplayName(agent),
          taskId: task.id,
          taskName: taskDisplayName(task),
          workspaceId: workspace.id,
          workspaceName: workspace.name,
          host: workspace.host,
        });
      });
    }),
  );
  return agents;
}
