import { createJazzTestAccount } from "jazz-tools/testing";
import { beforeEach, expect, test } from "vitest";
import { AppAccount, Workspace } from "./schema";
import { appendAgent, appendTask, appendWorkspace, renameWorkspace, setArchived, setName } from "./writes";

const ID = /^co_z[1-9A-HJ-NP-Za-km-z]+$/;

let workspaces: Awaited<ReturnType<typeof loadWorkspaces>>;
async function loadWorkspaces() {
  const me = await createJazzTestAccount({ AccountSchema: AppAccount, isCurrentActiveAccount: true });
  const loaded = await me.$jazz.ensureLoaded({ resolve: { root: { workspaces: true } } });
  return loaded.root.workspaces;
}
beforeEach(async () => {
  workspaces = await loadWorkspaces();
});

function addWorkspace() {
  return appendWorkspace(workspaces, { name: "api", initials: "AP", path: "/src/api" });
}

test("an appended workspace is the list's last record at once, with an empty task list", () => {
  addWorkspace();
  const second = appendWorkspace(workspaces, { name: "api", initials: "AP", path: "/src/api" });
  expect(workspaces.length).toBe(2);
  expect(workspaces[1]!.$jazz.id).toBe(second.$jazz.id);
  expect(second.$jazz.id).toMatch(ID);
  expect(second.$jazz.id).not.toBe(workspaces[0]!.$jazz.id);
  expect([second.name, second.initials, second.path, second.tasks.length]).toEqual(["api", "AP", "/src/api", 0]);
});

test("renaming sets name and initials and keeps a machineId the program never wrote", async () => {
  const workspace = addWorkspace();
  workspace.$jazz.raw.set("machineId", "m-1");
  renameWorkspace(workspace, "backend", "BA");
  const reloaded = await Workspace.load(workspace.$jazz.id);
  expect(reloaded.$isLoaded && [reloaded.name, reloaded.initials, reloaded.machineId]).toEqual([
    "backend",
    "BA",
    "m-1",
  ]);
});

test("a new task's first agent can be read back with its identifier", () => {
  const workspace = addWorkspace();
  const { task, agent } = appendTask(workspace.tasks, { name: "  fix login ", type: "local" }, { type: "claude-code-cli" });
  expect(workspace.tasks.map((t) => t.$jazz.id)).toEqual([task.$jazz.id]);
  expect(task.name).toBe("fix login");
  expect(agent.$jazz.id).toMatch(ID);
  expect(task.agents.map((a) => a.$jazz.id)).toEqual([agent.$jazz.id]);
  expect(agent.$jazz.has("name")).toBe(false);

  const second = appendAgent(task.agents, { name: "reviewer", type: "codex-cli" });
  expect(task.agents.map((a) => a.$jazz.id)).toEqual([agent.$jazz.id, second.$jazz.id]);
  expect([second.name, second.type]).toEqual(["reviewer", "codex-cli"]);
});

test("a name that trims to nothing and a restore store no value at all", () => {
  const { task, agent } = appendTask(addWorkspace().tasks, { name: "", type: "worktree" }, { name: "a", type: "terminal" });
  expect(task.$jazz.has("name")).toBe(false);

  setName(agent, "  shell  ");
  expect(agent.name).toBe("shell");
  setName(agent, "   ");
  expect(agent.$jazz.has("name")).toBe(false);

  setArchived(task, true);
  expect(task.archivedAt).toBeGreaterThan(0);
  setArchived(task, false);
  expect(task.$jazz.has("archivedAt")).toBe(false);
});

test("a value outside the enumeration is refused instead of stored", () => {
  const workspace = addWorkspace();
  expect(() => appendAgent(workspace.tasks as never, { type: "vim" as never })).toThrow();
  expect(() => appendTask(workspace.tasks, { type: "docker" as never }, { type: "terminal" })).toThrow();
  expect(workspace.tasks.length).toBe(0);
});
