import { co, Group, setDefaultSchemaPermissions, setDefaultValidationMode, z } from "jazz-tools";

// Writes that do not match the schema throw instead of being stored.
setDefaultValidationMode("strict");
// One local user and no sharing: new records belong to their container's
// owner instead of each getting a group of its own.
setDefaultSchemaPermissions({ onInlineCreate: "sameAsContainer" });

export const AgentType = z.enum(["terminal", "claude-code-cli", "codex-cli"]);
export type AgentType = z.infer<typeof AgentType>;

export const TaskType = z.enum(["local", "worktree", "container"]);
export type TaskType = z.infer<typeof TaskType>;

export const Agent = co.map({
  name: z.optional(z.string()),
  type: AgentType,
  archivedAt: z.optional(z.number()),
  // The agent program's id of the conversation last seen begun, to resume it by.
  conversationId: z.optional(z.string()),
});
export type Agent = co.loaded<typeof Agent>;

export const AgentList = co.list(Agent);

export const Task = co
  .map({
    name: z.optional(z.string()),
    type: TaskType,
    agents: AgentList,
    archivedAt: z.optional(z.number()),
    // A "worktree" task's own git worktree: its folder, its branch and where it started.
    worktreePath: z.optional(z.string()),
    worktreeBranch: z.optional(z.string()),
    worktreeBase: z.optional(z.string()),
    worktreeBaseBranch: z.optional(z.string()),
    // Set when the worktree was removed as the task was archived.
    worktreeRemovedAt: z.optional(z.number()),
    // What the task's agents may cost, in US cents, before the user is told.
    budgetCents: z.optional(z.number().int().nonnegative()),
  })
  .withMigration((task) => {
    // Tasks saved before their agent list existed, or half-created ones.
    if (!task.$jazz.has("agents")) task.$jazz.set("agents", []);
  });
export type Task = co.loaded<typeof Task>;

export const TaskList = co.list(Task);

export const Workspace = co
  .map({
    name: z.string(),
    initials: z.string(),
    path: z.string(),
    machineId: z.optional(z.string()),
    // The ssh host of a remote workspace, as the user named it; `path` is then a folder there.
    host: z.optional(z.string()),
    tasks: TaskList,
  })
  .withMigration((workspace) => {
    if (!workspace.$jazz.has("tasks")) workspace.$jazz.set("tasks", []);
  });
export type Workspace = co.loaded<typeof Workspace>;

export const WorkspaceList = co.list(Workspace);

export const AppRoot = co.map({
  workspaces: WorkspaceList,
});
export type AppRoot = co.loaded<typeof AppRoot>;

export const Profile = co.profile();

export const AppAccount = co
  .account({
    root: AppRoot,
    profile: Profile,
  })
  .withMigration((account, creationProps) => {
    if (!account.$jazz.has("root")) {
      account.$jazz.set("root", { workspaces: [] });
    }
    if (!account.$jazz.has("profile")) {
      const group = Group.create({ owner: account });
      group.addMember("everyone", "reader");
      account.$jazz.set("profile", Profile.create({ name: creationProps?.name ?? "Guest" }, group));
    }
  });
export type AppAccount = co.loaded<typeof AppAccount>;
