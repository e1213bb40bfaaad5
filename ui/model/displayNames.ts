// Records without a name are shown under these.
export const UNNAMED_TASK = "Unnamed Task";
export const UNNAMED_AGENT = "Unnamed Agent";

export function taskDisplayName(task: { name?: string }): string {
  return task.name ?? UNNAMED_TASK;
}

export function agentDisplayName(agent: { name?: string }): string {
  return agent.name ?? UNNAMED_AGENT;
}
