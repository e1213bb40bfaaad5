import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { findAgent, findTask } from "../model/records";
import { appendAgent, appendTask, setName } from "../model/writes";
import type { Call } from "../testing/fakeHost";
import { host } from "../testing/fakeTmuxHost";
import { addTask, probe, resetFixture, showTaskPane } from "../testing/taskPaneFixture";

// Each test opens a store of its own, which takes seconds on a busy machine.
vi.setConfig({ testTimeout: 20_000, hookTimeout: 20_000 });

const capture = vi.hoisted(() => vi.fn());
vi.mock("../services/analytics", () => ({ useAnalytics: () => ({ capture }) }));
// The real writes, which a test can make fail once.
vi.mock("../model/writes", async (importOriginal) => {
  const writes = await importOriginal<typeof import("../model/writes")>();
  return {
    ...writes,
    appendTask: vi.fn(writes.appendTask),
    appendAgent: vi.fn(writes.appendAgent),
    setName: vi.fn(writes.setName),
  };
});

const SECOND = 1000;
const HOUR = 3600 * SECOND;
let calls: Call[];
let fix: ReturnType<typeof addTask>;

beforeEach(async () => {
  calls = resetFixture();
  capture.mockReset();
  await showTaskPane((workspace) => {
    const now = Date.now();
    fix = addTask(workspace, {
      name: "Fix login",
      agents: [
        { name: "backend", type: "claude-code-cli" },
        { type: "codex-cli", archivedAt: now - 90 * SECOND },
        { name: "old", archivedAt: now - 25 * HOUR },
      ],
    });
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const dialog = () => screen.queryByRole("dialog");
const nameField = () => within(dialog()!).getByRole("textbox", { name: /^Name/ }) as HTMLInputElement;
const button = (name: string) => within(dialog()!).getByRole("button", { name });
const radio = (name: RegExp) => within(dialog()!).getByRole("radio", { name }) as HTMLButtonElement;
const fixEntry = () => document.querySelector<HTMLElement>(`[data-task-id="${fix.id}"]`)!;
const fixHeader = () => within(fixEntry()).getByRole("button", { expanded: true });
const entryNames = () =>
  [...document.querySelectorAll("[data-task-id]")].map((entry) => entry.querySelector("[aria-expanded]")!.textContent);
const programChecks = () => calls.filter(({ cmd }) => cmd === "check_command").map(({ args }) => args.name);

function type(value: string) {
  fireEvent.change(nameField(), { target: { value } });
}

async function closeByEscape() {
  fireEvent.keyDown(nameField(), { key: "Escape" });
  await waitFor(() => expect(dialog()).toBeNull());
}

async function openAddTask() {
  fireEvent.click(screen.getByRole("button", { name: "Add Task" }));
  await screen.findByRole("dialog", { name: "Add Task" });
  // Types whose check is running cannot be chosen yet.
  await waitFor(() => expect(radio(/Claude Code CLI/).disabled).toBe(false));
}

async function openAddAgent() {
  fireEvent.click(within(fixEntry()).getByRole("button", { name: "Add Agent" }));
  await screen.findByRole("dialog", { name: "Add Agent" });
  await waitFor(() => expect(radio(/Claude Code CLI/).disabled).toBe(false));
}

async function openFromMenu(target: HTMLElement, entry: string) {
  fireEvent.contextMenu(target);
  fireEvent.click(await screen.findByRole("menuitem", { name: entry }));
  await screen.findByRole("dialog", { name: entry });
}

test("Add Task shows its fields and checks the agent programs at every opening while one is missing", async () => {
  host.programs = new Set(["claude"]);
  await openAddTask();
  const content = dialog()!;
  expect(within(content).getByText("Create a new task for agents to work on.")).toBeTruthy();
  expect(within(content).getByLabelText("Name (optional)").getAttribute("placeholder")).toBe("e.g., Feature implementation");
  expect(radio(/Workspace folder/).getAttribute("aria-checked")).toBe("true");
  expect(radio(/Own git worktree/).getAttribute("aria-checked")).toBe("false");
  expect(radio(/Terminal/).getAttribute("aria-checked")).toBe("true");
  await waitFor(() => expect(radio(/OpenAI Codex CLI/).closest("label")!.textContent).toContain("Not installed"));
  expect(programChecks().sort()).toEqual(["claude", "codex"]);

  await closeByEscape();
  await openAddTask();
  // A program once found is not looked for again.
  await waitFor(() => expect(programChecks().sort()).toEqual(["claude", "codex", "codex"]));
});

test.each([
  {
    how: "the button with an empty name",
    typed: "",
    agent: /Terminal/,
    submit: () => fireEvent.click(button("Create Task")),
    task: "Unnamed Task",
    agentType: "terminal",
  },
  {
    how: "Enter with a name",
    typed: "  Refactor API ",
    agent: /Claude Code CLI/,
    submit: () => fireEvent.keyDown(nameField(), { key: "Enter" }),
    task: "Refactor API",
    agentType: "claude-code-cli",
  },
])("$how creates the task with its first agent and selects them", async ({ typed, agent, submit, task, agentType }) => {
  await openAddTask();
  type(typed);
  fireEvent.click(radio(agent));
  submit();
  await waitFor(() => expect(dialog()).toBeNull());

  expect(entryNames()).toEqual(["Fix login", task]);
  const created = [...document.querySelectorAll<HTMLElement>("[data-task-id]")][1]!;
  const [agentRow] = created.querySelectorAll<HTMLElement>("[data-agent-id]");
  expect([probe.currentTaskId, probe.currentAgentId]).toEqual([created.dataset.taskId, agentRow!.dataset.agentId]);
  expect(agentRow!.getAttribute("aria-current")).toBe("true");
  expect(within(agentRow!).getByText("Unnamed Agent")).toBeTruthy();
  expect(capture.mock.calls).toEqual([["Add Task", { $screen_name: "Tasks/Add", task_type: "local", agent_type: agentType }]]);

  await openAddTask();
  expect(nameField().value).toBe("");
  expect(radio(/Terminal/).getAttribute("aria-checked")).toBe("true");
});

test.each([
  { dialog: "Add Task", open: openAddTask, submit: "Create Task" },
  { dialog: "Add Agent", open: openAddAgent, submit: "Add Agent" },
])("Enter in the empty name field of $dialog does nothing", async ({ open }) => {
  await open();
  type("   ");
  fireEvent.keyDown(nameField(), { key: "Enter" });
  expect(dialog()).not.toBeNull();
  expect(entryNames()).toEqual(["Fix login"]);
  expect(fixEntry().querySelectorAll("[data-agent-id]")).toHaveLength(1);
});

test("Escape keeps what Add Task holds for the next opening; Cancel resets it and reports the choices", async () => {
  await openAddTask();
  type("draft");
  fireEvent.click(radio(/Claude Code CLI/));
  await closeByEscape();

  await openAddTask();
  expect(nameField().value).toBe("draft");
  expect(radio(/Claude Code CLI/).getAttribute("aria-checked")).toBe("true");
  fireEvent.click(button("Cancel"));
  await waitFor(() => expect(dialog()).toBeNull());
  expect(capture.mock.calls).toEqual([
    ["Cancel Add Task", { $screen_name: "Tasks/Add", task_type: "local", agent_type: "claude-code-cli" }],
  ]);

  await openAddTask();
  expect(nameField().value).toBe("");
  expect(radio(/Terminal/).getAttribute("aria-checked")).toBe("true");
  expect(entryNames()).toEqual(["Fix login"]);
});

test("Add Agent appends the agent to its task, selects it and reports it; every opening starts empty", async () => {
  await openAddAgent();
  const content = dialog()!;
  expect(within(content).getByText('Add a new agent to "Fix login".')).toBeTruthy();
  expect(within(content).getByText('Defaults to "Unnamed Agent" if left empty.')).toBeTruthy();
  expect(nameField().placeholder).toBe("e.g., Backend Agent");
  type(" reviewer  ");
  fireEvent.click(radio(/OpenAI Codex CLI/));
  fireEvent.click(button("Add Agent"));
  await waitFor(() => expect(dialog()).toBeNull());

  const rows = [...fixEntry().querySelectorAll<HTMLElement>("[data-agent-id]")];
  expect(rows.map((row) => row.textContent)).toEqual(["CbackendClaude Code CLI", "XreviewerOpenAI Codex CLI"]);
  expect([probe.currentTaskId, probe.currentAgentId]).toEqual([fix.id, rows[1]!.dataset.agentId]);
  expect(capture.mock.calls).toEqual([["Add Agent", { $screen_name: "Agents/Add", agent_type: "codex-cli" }]]);

  await openAddAgent();
  expect([nameField().value, radio(/Terminal/).getAttribute("aria-checked")]).toEqual(["", "true"]);
  type("discarded");
  fireEvent.click(button("Cancel"));
  await waitFor(() => expect(dialog()).toBeNull());
  expect(capture).toHaveBeenLastCalledWith("Cancel Add Agent", { $screen_name: "Agents/Add" });
  await openAddAgent();
  expect(nameField().value).toBe("");
});

test.each([
  {
    record: "task",
    open: () => openFromMenu(fixHeader(), "Rename Task"),
    description: "Enter a new name for this task.",
    placeholder: "e.g., Backend Development",
    hint: 'Leave empty to use "Unnamed Task".',
    stored: "Fix login",
    shown: () => fixHeader().textContent,
    unnamed: "Unnamed Task",
    load: (id: string) => findTask(id),
    id: () => fix.id,
  },
  {
    record: "agent",
    open: () => openFromMenu(fixEntry().querySelector<HTMLElement>("[data-agent-id]")!, "Rename Agent"),
    description: "Enter a new name for this agent.",
    placeholder: "e.g., Backend Agent",
    hint: 'Leave empty to use "Unnamed Agent".',
    stored: "backend",
    shown: () => fixEntry().querySelector("[data-agent-id] .truncate")!.textContent,
    unnamed: "Unnamed Agent",
    load: (id: string) => findAgent(id),
    id: () => fix.agentIds[0]!,
  },
])("renaming a $record: trimmed by Enter, removed only by Save, the field following the stored name", async (cases) => {
  await cases.open();
  const content = dialog()!;
  expect(within(content).getByText(cases.description)).toBeTruthy();
  expect(within(content).getByText(cases.hint)).toBeTruthy();
  expect([nameField().value, nameField().placeholder]).toEqual([cases.stored, cases.placeholder]);
  expect(document.activeElement).toBe(nameField());

  const record = cases.load(cases.id())!;
  act(() => setName(record, "renamed elsewhere"));
  expect(nameField().value).toBe("renamed elsewhere");

  type("  login flow  ");
  fireEvent.keyDown(nameField(), { key: "Enter" });
  await waitFor(() => expect(dialog()).toBeNull());
  expect(cases.shown()).toBe("login flow");

  await cases.open();
  expect(nameField().value).toBe("login flow");
  type("  ");
  fireEvent.keyDown(nameField(), { key: "Enter" });
  expect(dialog()).not.toBeNull();
  fireEvent.click(button("Save"));
  await waitFor(() => expect(dialog()).toBeNull());
  expect(cases.shown()).toBe(cases.unnamed);
  expect("name" in cases.load(cases.id())!).toBe(false);

  await cases.open();
  expect(nameField().value).toBe("");
  type("unsaved");
  fireEvent.click(button("Cancel"));
  await waitFor(() => expect(dialog()).toBeNull());
  expect(cases.shown()).toBe(cases.unnamed);
  expect(capture).not.toHaveBeenCalled();
});

test("Archived Agents lists the task's archived agents newest first and restores them", async () => {
  fireEvent.click(within(fixEntry()).getByRole("button", { name: "View archived agents" }));
  const content = await screen.findByRole("dialog", { name: "Archived Agents" });
  expect(within(content).getByText('Archived agents for "Fix login". Restore agents to make them active again.')).toBeTruthy();
  const rows = () => [...content.querySelectorAll<HTMLElement>("li")];
  expect(rows().map((row) => row.textContent)).toEqual(["XUnnamed AgentOpenAI Codex CLI · 1m ago", "ToldTerminal · 1d ago"]);

  fireEvent.click(within(rows()[1]!).getByRole("button", { name: "Restore agent" }));
  expect(rows().map((row) => row.textContent)).toEqual(["XUnnamed AgentOpenAI Codex CLI · 1m ago"]);
  fireEvent.click(within(rows()[0]!).getByRole("button", { name: "Restore agent" }));
  expect(within(content).getByText("No archived agents")).toBeTruthy();
  expect(capture.mock.calls).toEqual([
    ["Restore Agent", { $screen_name: "Agents/Archived" }],
    ["Restore Agent", { $screen_name: "Agents/Archived" }],
  ]);

  fireEvent.keyDown(content, { key: "Escape" });
  await waitFor(() => expect(dialog()).toBeNull());
  // Restored agents come back in list order and start nothing.
  expect([...fixEntry().querySelectorAll<HTMLElement>("[data-agent-id]")].map((row) => row.dataset.agentId)).toEqual(fix.agentIds);
  const polls = ["check_tmux_sessions_batch", "get_tmux_pane_snapshots_batch", "agent_usage"];
  expect(calls.filter(({ cmd }) => !polls.includes(cmd))).toEqual([]);
});

test.each([
  { dialog: "Add Task", write: appendTask, message: "Failed to save task:", open: openAddTask, submit: "Create Task" },
  { dialog: "Add Agent", write: appendAgent, message: "Failed to save agent:", open: openAddAgent, submit: "Add Agent" },
  {
    dialog: "Rename Task",
    write: setName,
    message: "Failed to rename task:",
    open: () => openFromMenu(fixHeader(), "Rename Task"),
    submit: "Save",
  },
  {
    dialog: "Rename Agent",
    write: setName,
    message: "Failed to rename agent:",
    open: () => openFromMenu(fixEntry().querySelector<HTMLElement>("[data-agent-id]")!, "Rename Agent"),
    submit: "Save",
  },
])("a store failure in $dialog is logged and keeps the dialog open with its values", async ({ write, message, open, submit }) => {
  const logged = vi.spyOn(console, "error").mockImplementation(() => {});
  await open();
  type("kept");
  vi.mocked(write).mockImplementationOnce(() => {
    throw new Error("disk full");
  });
  fireEvent.click(button(submit));
  expect(logged).toHaveBeenCalledWith(message, new Error("disk full"));
  expect(nameField().value).toBe("kept");
  expect(capture).not.toHaveBeenCalled();

  fireEvent.click(button(submit));
  await waitFor(() => expect(dialog()).toBeNull());
});

test("Add Task offers a worktree only in a repository, shows git's failure without making anything, then makes the task", async () => {
  host.noRepository = "Not a git repository";
  await openAddTask();
  await waitFor(() => expect(radio(/Own git worktree/).closest("label")!.textContent).toContain("Not a git repository"));
  expect(radio(/Own git worktree/).disabled).toBe(true);
  await closeByEscape();

  host.noRepository = null;
  host.worktreeFailure = "a branch named 'kestrum/fix-signup-abcdef' already exists";
  await openAddTask();
  await waitFor(() => expect(radio(/Own git worktree/).disabled).toBe(false));
  fireEvent.click(radio(/Own git worktree/));
  type("Fix signup");
  const before = entryNames();
  fireEvent.click(button("Create Task"));
  expect((await within(dialog()!).findByRole("alert")).textContent).toBe("a branch named 'kestrum/fix-signup-abcdef' already exists");
  expect(entryNames()).toEqual(before);

  host.worktreeFailure = null;
  fireEvent.click(button("Create Task"));
  await waitFor(() => expect(dialog()).toBeNull());
  expect(entryNames().sort()).toEqual([...before, "Fix signup"].sort());
  const made = calls.filter(({ cmd }) => cmd === "create_worktree");
  expect(made).toHaveLength(2);
  expect(made[1].args).toMatchObject({ taskName: "Fix signup" });
  expect(String(made[1].args.taskId)).toMatch(/^t_[A-Za-z0-9]{22}$/);
});
