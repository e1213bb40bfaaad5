import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { installFakeHost } from "../testing/fakeHost";
import { freshRecords, recordsCalls } from "../testing/fakeRecordsHost";
import { useRecordTree, useTaskRecord, useWorkspaceRecord } from "./queries";
import { applyChange, currentTree, findAgent, findTask, findWorkspace, recordsUnavailable, resetRecords } from "./records";
import { appendAgent, appendTask, appendWorkspace, flushRecords, forgetWorktree, ORIGIN, renameWorkspace, setArchived, setName } from "./writes";

const ID = /^[wta]_[A-Za-z0-9]{22}$/;

beforeEach(() => {
  installFakeHost({});
  freshRecords();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const addWorkspace = () => appendWorkspace({ name: "api", initials: "AP", path: "/src/api" });
const sent = () => recordsCalls.filter((call) => call.cmd.startsWith("store_") && call.cmd !== "store_tree");

test("a new workspace, task and agent are readable by their ids at once, and go to the host with those ids", async () => {
  const workspace = addWorkspace();
  const { task, agent } = appendTask(workspace, { name: "  fix login ", type: "local" }, { type: "claude-code-cli" });
  const second = appendAgent(task, { name: "reviewer", type: "codex-cli" });
  for (const id of [workspace.id, task.id, agent.id, second.id]) expect(id).toMatch(ID);
  expect(new Set([workspace.id, task.id, agent.id, second.id]).size).toBe(4);
  expect(findWorkspace(workspace.id)!.tasks.map((t) => t.id)).toEqual([task.id]);
  expect(findTask(task.id)!.agents.map((a) => a.id)).toEqual([agent.id, second.id]);
  expect(findTask(task.id)!.name).toBe("fix login");
  expect("name" in agent).toBe(false);

  await flushRecords();
  expect(sent()).toEqual([
    { cmd: "store_append_workspace", args: { workspace: { id: workspace.id, name: "api", initials: "AP", path: "/src/api" }, origin: ORIGIN } },
    {
      cmd: "store_create_task",
      args: {
        workspaceId: workspace.id,
        task: { id: task.id, name: "fix login", type: "local" },
        agent: { id: agent.id, type: "claude-code-cli" },
        origin: ORIGIN,
      },
    },
    { cmd: "store_append_agent", args: { taskId: task.id, agent: { id: second.id, name: "reviewer", type: "codex-cli" }, origin: ORIGIN } },
  ]);
});

test("names are stored trimmed or not at all, and a cleared field is gone from the record", async () => {
  const workspace = addWorkspace();
  const { task, agent } = appendTask(workspace, { name: "", type: "worktree" }, { name: "a", type: "terminal" });
  expect("name" in task).toBe(false);
  setName(agent, "  shell  ");
  expect(findAgent(agent.id)!.name).toBe("shell");
  setName(agent, "   ");
  expect("name" in findAgent(agent.id)!).toBe(false);
  setArchived(task, true);
  expect(findTask(task.id)!.archivedAt).toBeGreaterThan(0);
  setArchived(task, false);
  forgetWorktree(task);
  expect(findTask(task.id)).toEqual({ $isLoaded: true, id: task.id, type: "local", agents: [findAgent(agent.id)] });
  await flushRecords();
  expect(sent().at(-1)).toEqual({
    cmd: "store_set",
    args: {
      kind: "task",
      id: task.id,
      fields: {
        type: "local",
        worktreePath: null,
        worktreeBranch: null,
        worktreeBase: null,
        worktreeBaseBranch: null,
        worktreeRemovedAt: null,
        setupState: null,
        setupExitCode: null,
      },
      origin: ORIGIN,
    },
  });
});

test("renaming sets name and initials and keeps a field the program never wrote", () => {
  resetRecords({ installationId: "i", workspaces: [{ id: "co_zOld", name: "api", initials: "AP", path: "/p", machineId: "m-1" }] });
  renameWorkspace({ id: "co_zOld" }, "backend", "BA");
  const workspace = findWorkspace("co_zOld")!;
  expect([workspace.name, workspace.initials, workspace.machineId, workspace.tasks]).toEqual(["backend", "BA", "m-1", []]);
});

test("a value outside the enumeration, or a record that is not there, is refused where the write is made", () => {
  const workspace = addWorkspace();
  const before = currentTree();
  expect(() => appendTask(workspace, { type: "docker" as never }, { type: "terminal" })).toThrow(/task's type/);
  expect(() => appendAgent({ id: "t_nothing" }, { type: "terminal" })).toThrow();
  expect(() => appendTask(workspace, { type: "local" }, { type: "vim" as never })).toThrow(/agent's type/);
  expect(() => renameWorkspace({ id: "w_nothing" }, "x", "X")).toThrow();
  expect(currentTree()).toBe(before);
});

test("a write the host refuses is reported with where it was made, and the copy is the host's again", async () => {
  const errors = vi.spyOn(console, "error").mockImplementation(() => {});
  const workspace = addWorkspace();
  const { task } = appendTask(workspace, { type: "local" }, { type: "terminal" });
  await flushRecords();
  const held = JSON.parse(JSON.stringify(currentTree(), (key, value) => (key === "$isLoaded" ? undefined : value)));
  // The host keeps the task as it was.
  installFakeHost({
    store_set: () => {
      throw "command `store_set` could not write the records: database or disk is full";
    },
    store_tree: () => JSON.stringify(held),
  });
  setName(task, "renamed");
  expect(findTask(task.id)!.name).toBe("renamed");
  await flushRecords();
  expect("name" in findTask(task.id)!).toBe(false);
  const [message, error, stack] = errors.mock.calls[0]!;
  expect([message, error]).toEqual([
    "[Records] The host refused store_set:",
    "command `store_set` could not write the records: database or disk is full",
  ]);
  expect(String(stack)).toMatch(/records\.test\.tsx/);
});

test("every reader sees a write at once; a reader draws again only when its own records change", () => {
  const api = addWorkspace();
  const web = appendWorkspace({ name: "web", initials: "WE", path: "/src/web" });
  const { task } = appendTask(api, { name: "one", type: "local" }, { type: "terminal" });
  const draws = { api: 0, web: 0 };
  function List() {
    const tree = useRecordTree();
    return <p data-testid="list">{tree.$isLoaded ? tree.workspaces.map((w) => w.name).join(",") : tree.loadingState}</p>;
  }
  function Tasks({ id, name }: { id: string; name: "api" | "web" }) {
    const workspace = useWorkspaceRecord(id);
    draws[name]++;
    return <p data-testid={name}>{workspace.$isLoaded ? workspace.tasks.map((t) => t.name).join(",") : workspace.loadingState}</p>;
  }
  function Agents() {
    const record = useTaskRecord(task.id);
    return <p data-testid="task">{record.$isLoaded ? record.agents.length : record.loadingState}</p>;
  }
  render(
    <>
      <List />
      <Tasks id={api.id} name="api" />
      <Tasks id={web.id} name="web" />
      <Agents />
    </>,
  );
  act(() => void appendAgent(task, { type: "terminal" }));
  expect(screen.getByTestId("task").textContent).toBe("2");
  act(() => setName(task, "first"));
  expect(screen.getByTestId("api").textContent).toBe("first");
  act(() => renameWorkspace(api, "backend", "BA"));
  expect(screen.getByTestId("list").textContent).toBe("backend,web");
  expect(draws.web).toBe(1);
});

test("a reader gets a placeholder for a record not there, and when the records cannot be opened", () => {
  function Shown({ id }: { id: string }) {
    const workspace = useWorkspaceRecord(id);
    return <p data-testid={id}>{workspace.$isLoaded ? workspace.name : workspace.loadingState}</p>;
  }
  const api = addWorkspace();
  render(
    <>
      <Shown id={api.id} />
      <Shown id="w_elsewhere" />
    </>,
  );
  expect(screen.getByTestId(api.id).textContent).toBe("api");
  expect(screen.getByTestId("w_elsewhere").textContent).toBe("unavailable");
  act(() => recordsUnavailable());
  expect(screen.getByTestId(api.id).textContent).toBe("unavailable");
});

test("the host's announcements of others' changes are applied once", () => {
  const workspace = addWorkspace();
  const task = {
    id: "t_fromTheCommandLine0000",
    type: "local",
    agents: [{ id: "a_fromTheCommandLine0000", type: "codex-cli", firstPrompt: "fix it" }],
  };
  applyChange({ op: "append", kind: "task", parentId: workspace.id, record: task, origin: "kestrum-ctl" });
  applyChange({ op: "append", kind: "task", parentId: workspace.id, record: task });
  expect(findWorkspace(workspace.id)!.tasks.map((t) => t.id)).toEqual([task.id]);
  expect(findAgent("a_fromTheCommandLine0000")!.firstPrompt).toBe("fix it");
  applyChange({ op: "set", kind: "agent", id: "a_fromTheCommandLine0000", fields: { firstPrompt: null } });
  expect("firstPrompt" in findAgent("a_fromTheCommandLine0000")!).toBe(false);
});

test("a burst of others' changes reaches readers once, before the next frame, all of it", async () => {
  const workspace = addWorkspace();
  let draws = 0;
  function Names() {
    const record = useWorkspaceRecord(workspace.id);
    draws++;
    return <p data-testid="names">{record.$isLoaded ? `${record.name} ${record.tasks.length}` : record.loadingState}</p>;
  }
  render(<Names />);
  expect(draws).toBe(1);
  for (let index = 0; index < 200; index++) {
    applyChange({ op: "set", kind: "workspace", id: workspace.id, fields: { name: `name ${index}` }, origin: "kestrum-ctl" });
    applyChange({
      op: "append",
      kind: "task",
      parentId: workspace.id,
      record: { id: `t_burst${String(index).padStart(17, "0")}`, type: "local", agents: [] },
      origin: "kestrum-ctl",
    });
  }
  expect(findWorkspace(workspace.id)!.tasks).toHaveLength(200);
  await act(() => new Promise((frame) => requestAnimationFrame(() => frame(undefined))));
  expect(screen.getByTestId("names").textContent).toBe("name 199 200");
  expect(draws).toBe(2);
});
