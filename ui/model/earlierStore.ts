// An earlier version kept the records in the web view's own storage, in a
// Jazz store. This module reads such a store, once, for the host to import;
// it is loaded only when one is there, so no other start pays for Jazz.
import { co, cojsonInternals, z } from "jazz-tools";
import { JazzBrowserContextManager } from "jazz-tools/browser";
import type { HostTree } from "./records";

// The schema that version wrote, as it wrote it.
const Agent = co.map({
  name: z.optional(z.string()),
  type: z.enum(["terminal", "claude-code-cli", "codex-cli"]),
  archivedAt: z.optional(z.number()),
  conversationId: z.optional(z.string()),
});
const Task = co.map({
  name: z.optional(z.string()),
  type: z.enum(["local", "worktree", "container"]),
  // Lists an older build (or a write cut short) may have left out.
  agents: co.optional(co.list(Agent)),
  archivedAt: z.optional(z.number()),
  worktreePath: z.optional(z.string()),
  worktreeBranch: z.optional(z.string()),
  worktreeBase: z.optional(z.string()),
  worktreeBaseBranch: z.optional(z.string()),
  worktreeRemovedAt: z.optional(z.number()),
});
const Workspace = co.map({
  name: z.string(),
  initials: z.string(),
  path: z.string(),
  machineId: z.optional(z.string()),
  host: z.optional(z.string()),
  tasks: co.optional(co.list(Task)),
});
export const EarlierAccount = co.account({
  root: co.map({ workspaces: co.list(Workspace) }),
  profile: co.profile(),
});

const WHOLE_TREE = {
  root: { workspaces: { $each: { tasks: { $each: { agents: { $each: true } } } } } },
} as const;

// The fields a record had, without Jazz's own; unreadable records are left out.
function fields(record: object, keys: readonly string[]): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const key of keys) {
    const value = (record as Record<string, unknown>)[key];
    if (value !== undefined) out[key] = value;
  }
  return out;
}
const WORKSPACE_KEYS = ["name", "initials", "path", "machineId", "host"] as const;
const TASK_KEYS = ["name", "type", "archivedAt", "worktreePath", "worktreeBranch", "worktreeBase", "worktreeBaseBranch", "worktreeRemovedAt"] as const;
const AGENT_KEYS = ["name", "type", "archivedAt", "conversationId"] as const;

// Times were stored as JavaScript numbers; the host keeps whole milliseconds.
function wholeTimes(record: Record<string, unknown>): Record<string, unknown> {
  for (const key of ["archivedAt", "worktreeRemovedAt"])
    if (typeof record[key] === "number") record[key] = Math.round(record[key] as number);
  return record;
}

/** Opens the earlier store (reading only: nothing syncs anywhere) and answers its whole tree, ids kept. */
export async function readEarlierStore(): Promise<HostTree> {
  cojsonInternals.setCoValueLoadingMaxRetries(0);
  const manager = new JazzBrowserContextManager<typeof EarlierAccount>();
  await manager.createContext({ sync: { when: "never" }, AccountSchema: EarlierAccount });
  try {
    const context = manager.getCurrentValue();
    if (!context || !("me" in context)) throw new Error("the earlier store has no account");
    const me = await context.me.$jazz.ensureLoaded({ resolve: WHOLE_TREE });
    return {
      installationId: me.$jazz.id,
      workspaces: me.root.workspaces.map((workspace) => ({
        id: workspace.$jazz.id,
        ...fields(workspace, WORKSPACE_KEYS),
        tasks: (workspace.tasks ?? []).map((task) => ({
          id: task.$jazz.id,
          ...wholeTimes(fields(task, TASK_KEYS)),
          agents: (task.agents ?? []).map((agent) => ({ id: agent.$jazz.id, ...wholeTimes(fields(agent, AGENT_KEYS)) })),
        })),
      })),
    };
  } finally {
    manager.done();
  }
}
