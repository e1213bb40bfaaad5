import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import type { Call } from "../testing/fakeHost";
import { host } from "../testing/fakeTmuxHost";
import { addTask, probe, resetFixture, showTaskPane } from "../testing/taskPaneFixture";

// Each test opens a store of its own, which takes seconds on a busy machine.
vi.setConfig({ testTimeout: 20_000, hookTimeout: 20_000 });

const capture = vi.hoisted(() => vi.fn());
vi.mock("../services/analytics", () => ({ useAnalytics: () => ({ capture }) }));

const HOUR = 3_600_000;
let calls: Call[];

beforeEach(() => {
  calls = resetFixture();
  capture.mockReset();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

// Two active tasks and two archived ones, each with agents of its own.
let ids: Record<"fix" | "unnamed" | "deploy" | "docs", ReturnType<typeof addTask>>;
async function showFixture() {
  await showTaskPane((workspace) => {
    const now = Date.now();
    ids = {
      fix: addTask(workspace, {
        name: "Fix login",
        agents: [{ name: "backend", type: "claude-code-cli" }, { type: "codex-cli", archivedAt: now - HOUR }, {}],
      }),
      deploy: addTask(workspace, {
        name: "Deploy",
        type: "container",
        archivedAt: now - 2 * HOUR - 1000,
        agents: [{}, { archivedAt: now - HOUR }],
      }),
      unnamed: addTask(workspace, { type: "worktree", agents: [{ archivedAt: now }] }),
      docs: addTask(workspace, { name: "Docs", archivedAt: now - 25 * HOUR, agents: [{}] }),
    };
  });
}

const entries = () => [...document.querySelectorAll<HTMLElement>("[data-task-id]")];
const entry = (taskId: string) => document.querySelector<HTMLElement>(`[data-task-id="${taskId}"]`)!;
const agentRows = () => [...document.querySelectorAll<HTMLElement>("[data-agent-id]")].map((row) => row.dataset.agentId);
const archivedRows = () => [...document.querySelectorAll<HTMLElement>("[data-archived-task-id]")];
// The header row: toggle, hover buttons and the active-agent badge.
const headerText = (taskId: string) => entry(taskId).querySelector("[aria-expanded]")!.parentElement!.textContent;
const archivedSection = () => screen.getByRole("button", { name: /^Archived/ });

async function menu(target: HTMLElement) {
  fireEvent.contextMenu(target);
  return screen.findAllByRole("menuitem");
}

async function choose(target: HTMLElement, entryName: string) {
  const item = (await menu(target)).find((candidate) => candidate.textContent === entryName)!;
  await act(async () => fireEvent.click(item));
}

test("active tasks in list order with their active agents; archived tasks wait in the closed archived section", async () => {
  await showFixture();

  expect(entries().map((element) => element.dataset.taskId)).toEqual([ids.fix.id, ids.unnamed.id]);
  const fix = entry(ids.fix.id);
  expect(within(fix).getByRole("button", { name: "Fix login" }).getAttribute("aria-expanded")).toBe("true");
  expect(agentRows()).toEqual([ids.fix.agentIds[0], ids.fix.agentIds[2]]);
  const rows = within(fix).getAllByRole("button", { name: /Idle$/ });
  expect(rows.map((row) => row.textContent)).toEqual(["Cbackend" + "Claude Code CLI", "TUnnamed Agent" + "Terminal"]);
  // The badge counts active agents only.
  expect(headerText(ids.fix.id)).toBe("Fix login2");

  const unnamed = entry(ids.unnamed.id);
  expect(within(unnamed).getByText("Unnamed Task").className).toContain("italic");
  expect(within(unnamed).getByText("No agents")).toBeTruthy();
  expect(headerText(ids.unnamed.id)).toBe("Unnamed Task0");

  expect(archivedSection().textContent).toBe("Archived2");
  expect(archivedSection().getAttribute("aria-expanded")).toBe("false");
  expect(archivedRows()).toEqual([]);
  fireEvent.click(archivedSection());
  expect(archivedRows().map((row) => [row.dataset.archivedTaskId, row.textContent])).toEqual([
    [ids.deploy.id, "Deploy2 agents · 2h ago"],
    [ids.docs.id, "Docs1 agent · 1d ago"],
  ]);
});

test("clicking a header row folds and unfolds its task; its hover buttons leave it as it is", async () => {
  await showFixture();
  const toggle = within(entry(ids.fix.id)).getByRole("button", { name: "Fix login" });

  fireEvent.click(toggle.parentElement!); // the row beside the name
  expect(toggle.getAttribute("aria-expanded")).toBe("false");
  expect(agentRows()).toEqual([]);

  fireEvent.click(within(entry(ids.fix.id)).getByRole("button", { name: "Add Agent" }));
  expect(await screen.findByRole("dialog", { name: "Add Agent" })).toBeTruthy();
  expect(toggle.getAttribute("aria-expanded")).toBe("false");
  fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
  await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());

  fireEvent.click(toggle);
  expect(agentRows()).toEqual([ids.fix.agentIds[0], ids.fix.agentIds[2]]);
});

test("clicking an agent selects it with its task, highlights and reports it; its dot shows the stored status", async () => {
  await showFixture();
  const [backend, unnamedAgent] = [ids.fix.agentIds[0]!, ids.fix.agentIds[2]!];
  const row = (agentId: string) => document.querySelector<HTMLElement>(`[data-agent-id="${agentId}"]`)!;

  fireEvent.click(row(unnamedAgent));
  expect([probe.currentTaskId, probe.currentAgentId]).toEqual([ids.fix.id, unnamedAgent]);
  expect([row(backend).getAttribute("aria-current"), row(unnamedAgent).getAttribute("aria-current")]).toEqual([null, "true"]);
  expect(capture.mock.calls).toEqual([["Select Agent", { $screen_name: "Tasks" }]]);

  act(() => probe.setTerminated(backend));
  expect(within(row(backend)).getByRole("img").getAttribute("aria-label")).toBe("Terminated");
});

test("the search keeps named tasks holding the query in any case; archived tasks stay listed", async () => {
  await showFixture();
  const search = screen.getByPlaceholderText("Search tasks...");

  fireEvent.change(search, { target: { value: "LOG" } });
  expect(entries().map((element) => element.dataset.taskId)).toEqual([ids.fix.id]);
  expect(archivedSection().textContent).toBe("Archived2");

  fireEvent.change(search, { target: { value: "unnamed" } });
  expect(entries()).toEqual([]);
  expect(screen.getByText('No tasks match "unnamed"')).toBeTruthy();
  expect(archivedSection()).toBeTruthy();

  fireEvent.click(screen.getByRole("button", { name: "Clear search" }));
  expect((search as HTMLInputElement).value).toBe("");
  expect(entries()).toHaveLength(2);
  expect(screen.queryByRole("button", { name: "Clear search" })).toBeNull();
});

test("restoring an archived task puts it back in list order, its archived agents still archived, and reports it", async () => {
  await showFixture();
  fireEvent.click(archivedSection());
  const deploy = archivedRows()[0]!;
  fireEvent.click(within(deploy).getByRole("button", { name: "Restore task" }));

  expect(entries().map((element) => element.dataset.taskId)).toEqual([ids.fix.id, ids.deploy.id, ids.unnamed.id]);
  expect(agentRows()).toContain(ids.deploy.agentIds[0]);
  expect(agentRows()).not.toContain(ids.deploy.agentIds[1]);
  expect(archivedSection().textContent).toBe("Archived1");
  expect(capture.mock.calls).toEqual([["Restore Task", { $screen_name: "Tasks", task_name: "Deploy", task_type: "container" }]]);
});

test("the task menu counts the task's archived agents and offers them only while there are some", async () => {
  await showFixture();
  const fixHeader = () => within(entry(ids.fix.id)).getByRole("button", { name: "Fix login" });
  const items = await menu(fixHeader());
  expect(items.map((item) => [item.textContent, item.hasAttribute("data-disabled")])).toEqual([
    ["Add Agent", false],
    ["Send to Agents…", false],
    ["Open Archived Agents (1)", false],
    ["Rename Task", false],
    ["Set Budget…", false],
    ["Archive Task", false],
  ]);

  await act(async () => fireEvent.click(items[2]!));
  const archivedAgents = await screen.findByRole("dialog", { name: "Archived Agents" });
  fireEvent.click(within(archivedAgents).getByRole("button", { name: "Restore agent" }));
  fireEvent.keyDown(archivedAgents, { key: "Escape" });
  await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());

  const [, , openArchived] = await menu(fixHeader());
  expect([openArchived!.textContent, openArchived!.hasAttribute("data-disabled")]).toEqual(["Open Archived Agents (0)", true]);
});

test.each([
  {
    answer: true,
    archived: true,
    events: [["Archive Task", { $screen_name: "Tasks", task_name: "Fix login", task_type: "local" }]],
  },
  { answer: false, archived: false, events: [] },
])("archiving a task with a live agent, answered $answer: archived $archived", async ({ answer, archived, events }) => {
  await showFixture();
  host.confirms = answer;
  host.live.add(ids.fix.agentIds[0]!);

  await choose(within(entry(ids.fix.id)).getByRole("button", { name: "Fix login" }), "Archive Task");

  await waitFor(() => expect(calls.some(({ cmd }) => cmd === "dialog.confirm")).toBe(true));
  await waitFor(() => expect(entries().some((element) => element.dataset.taskId === ids.fix.id)).toBe(!archived));
  expect(archivedSection().textContent).toBe(archived ? "Archived3" : "Archived2");
  expect(capture.mock.calls).toEqual(events);
});

test("the agent menu renames, and archives even when the host cannot be reached", async () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  await showFixture();
  const backend = ids.fix.agentIds[0]!;
  const row = () => document.querySelector<HTMLElement>(`[data-agent-id="${backend}"]`);
  fireEvent.click(row()!);

  expect((await menu(row()!)).map((item) => item.textContent)).toEqual(["Open Beside", "Rename Agent", "Archive Agent"]);
  fireEvent.keyDown(document.activeElement!, { key: "Escape" });

  host.failOn = "check_tmux_sessions_batch";
  await choose(row()!, "Archive Agent");
  await waitFor(() => expect(row()).toBeNull());
  expect(calls.some(({ cmd }) => cmd === "dialog.confirm")).toBe(false);
  expect(probe.currentAgentId).toBeNull();
  expect(probe.status(backend)).toBe("terminated");
  expect(headerText(ids.fix.id)).toBe("Fix login1");
  expect(capture.mock.calls.map(([event]) => event)).toEqual(["Select Agent"]);
});
