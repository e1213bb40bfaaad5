// For tests: a store as the earlier version made it, in this document's
// IndexedDB and local storage: its own schema, verbatim, and its own way of
// writing (Jazz lists pushed to). Answers what it made, with the ids.
import { co, Group, setDefaultSchemaPermissions, setDefaultValidationMode, z } from "jazz-tools";
import { JazzBrowserContextManager } from "jazz-tools/browser";
import type { HostTree } from "../model/records";

setDefaultValidationMode("strict");
setDefaultSchemaPermissions({ onInlineCreate: "sameAsContainer" });

const Agent = co.map({
  name: z.optional(z.string()),
  type: z.enum(["terminal", "claude-code-cli", "codex-cli"]),
  archivedAt: z.optional(z.number()),
  conversationId: z.optional(z.string()),
});
const AgentList = co.list(Agent);
const Task = co
  .map({
    name: z.optional(z.string()),
    type: z.enum(["local", "worktree", "container"]),
    agents: AgentList,
    archivedAt: z.optional(z.number()),
    worktreePath: z.optional(z.string()),
    worktreeBranch: z.optional(z.string()),
    worktreeBase: z.optional(z.string()),
    worktreeBaseBranch: z.optional(z.string()),
    worktreeRemovedAt: z.optional(z.number()),
  })
  .withMigration((task) => {
    if (!task.$jazz.has("agents")) task.$jazz.set("agents", []);
  });
const Workspace = co
  .map({
    name: z.string(),
    initials: z.string(),
    path: z.string(),
    machineId: z.optional(z.string()),
    host: z.optional(z.string()),
    tasks: co.list(Task),
  })
  .withMigration((workspace) => {
    if (!workspace.$jazz.has("tasks")) workspace.$jazz.set("tasks", []);
  });
const AppRoot = co.map({ workspaces: co.list(Workspace) });
const Profile = co.profile();
const AppAccount = co
  .account({ root: AppRoot, profile: Profile })
  .withMigration((account, creationProps) => {
    if (!account.$jazz.has("root")) account.$jazz.set("root", { workspaces: [] });
    if (!account.$jazz.has("profile")) {
      const group = Group.create({ owner: account });
      group.addMember("everyone", "reader");
      account.$jazz.set("profile", Profile.create({ name: creationProps?.name ?? "Guest" }, group));
    }
  });

/** Makes the store as a user of that version would have left it, and closes it. */
export async function makeEarlierStore(): Promise<HostTree> {
  const manager = new JazzBrowserContextManager<typeof AppAccount>();
  await manager.createContext({ sync: { when: "never" }, AccountSchema: AppAccount, defaultProfileName: "Guest" });
  const context = manager.getCurrentValue();
  if (!context || !("me" in context)) throw new Error("no account");
  const me = await context.me.$jazz.ensureLoaded({ resolve: { root: { workspaces: true } } });
  const workspaces = me.root.workspaces;
  workspaces.$jazz.push({ name: "api", initials: "AP", path: "/srv/api", machineId: "m-1", tasks: [] });
  workspaces.$jazz.push({ name: "box", initials: "BO", path: "/home/dana/box", host: "buildbox", tasks: [] });
  const api = workspaces[0]!;
  if (!api.$isLoaded) throw new Error("not loaded");
  api.tasks.$jazz.push({
    name: "fix login",
    type: "local",
    archivedAt: 1700000000123,
    agents: [{ type: "claude-code-cli", conversationId: "5f1c-conv" }, { name: "Shell", type: "terminal" }],
  });
  api.tasks.$jazz.push({
    type: "worktree",
    worktreePath: "/data/kestrum/worktrees/api/t",
    worktreeBranch: "kestrum/t",
    worktreeBase: "abc123",
    worktreeBaseBranch: "main",
    worktreeRemovedAt: 1700000000999,
    agents: [{ name: "Reviewer", type: "codex-cli", archivedAt: 1700000000500 }],
  });
  await me.$jazz.waitForAllCoValuesSync();
  const [login, worktree] = [api.tasks[0]!, api.tasks[1]!];
  if (!login.$isLoaded || !worktree.$isLoaded) throw new Error("not loaded");
  const ids = (list: readonly { $jazz: { id: string } }[]) => list.map((record) => record.$jazz.id);
  const [claude, shell] = ids(login.agents as never);
  const [reviewer] = ids(worktree.agents as never);
  const made: HostTree = {
    installationId: me.$jazz.id,
    workspaces: [
      {
        id: api.$jazz.id,
        name: "api",
        initials: "AP",
        path: "/srv/api",
        machineId: "m-1",
        tasks: [
          {
            id: login.$jazz.id,
            name: "fix login",
            type: "local",
            archivedAt: 1700000000123,
            agents: [
              { id: claude!, type: "claude-code-cli", conversationId: "5f1c-conv" },
              { id: shell!, name: "Shell", type: "terminal" },
            ],
          },
          {
            id: worktree.$jazz.id,
            type: "worktree",
            worktreePath: "/data/kestrum/worktrees/api/t",
            worktreeBranch: "kestrum/t",
            worktreeBase: "abc123",
            worktreeBaseBranch: "main",
            worktreeRemovedAt: 1700000000999,
            agents: [{ id: reviewer!, name: "Reviewer", type: "codex-cli", archivedAt: 1700000000500 }],
          },
        ],
      },
      { id: workspaces[1]!.$jazz.id, name: "box", initials: "BO", path: "/home/dana/box", host: "buildbox", tasks: [] },
    ],
  };
  manager.done();
  return made;
}
