import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useEffect } from "react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { appendTask, appendWorkspace, setArchived } from "../model/writes";
import { installTmuxHost } from "../testing/fakeTmuxHost";
import { PaneProviders } from "../testing/taskPaneFixture";
import { useWorkspace } from "../base/selection";
import { TaskPane } from "./TaskPane";

vi.mock("../services/analytics", () => ({ useAnalytics: () => null }));

beforeEach(() => {
  localStorage.clear();
  installTmuxHost();
});
afterEach(cleanup);

// Opens fresh records, lets the test fill them, then selects the workspace
// whose identifier it returns.
function showPane(prepare: () => string | null) {
  function Select() {
    const { setActiveWorkspaceId } = useWorkspace();
    useEffect(() => setActiveWorkspaceId(prepare()), []);
    return null;
  }
  render(
    <PaneProviders>
      <Select />
      <TaskPane roundedLeft={false} />
    </PaneProviders>,
  );
}

const addWorkspace = () => appendWorkspace({ name: "api", initials: "AP", path: "/srv/api" });

test("with no workspace selected the pane asks for one", async () => {
  showPane(() => null);
  expect(await screen.findByText("No Workspace Selected", {}, { timeout: 10_000 })).toBeTruthy();
  expect(screen.getByText("Select a workspace to view tasks")).toBeTruthy();
});

test("a workspace without tasks offers to create one; the first task brings the list", async () => {
  showPane(() => addWorkspace().id);
  expect(await screen.findByText("No tasks yet", {}, { timeout: 10_000 })).toBeTruthy();
  expect(screen.getByText("Create a task to start working with agents")).toBeTruthy();

  fireEvent.click(screen.getByRole("button", { name: "Create Task" }));
  await screen.findByRole("dialog", { name: "Add Task" });
  fireEvent.change(screen.getByLabelText("Name (optional)"), { target: { value: "first" } });
  fireEvent.keyDown(screen.getByLabelText("Name (optional)"), { key: "Enter" });
  await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  expect(screen.getByRole("button", { name: "first" })).toBeTruthy();
  expect(screen.queryByText("No tasks yet")).toBeNull();
});

test("a workspace whose tasks are all archived is not shown as having none", async () => {
  let ready = false;
  showPane(() => {
    const workspace = addWorkspace();
    setArchived(appendTask(workspace, { type: "container" }, { type: "terminal" }).task, true);
    ready = true;
    return workspace.id;
  });
  await waitFor(() => expect(ready).toBe(true), { timeout: 10_000 });
  await waitFor(() => {
    expect(screen.queryByText("No Workspace Selected")).toBeNull();
    expect(document.querySelector("[aria-busy]")).toBeNull();
  });
  expect(screen.queryByText("No tasks yet")).toBeNull();
  expect(screen.getByRole("button", { name: /^Archived/ }).textContent).toBe("Archived1");
});

test("a workspace that is not in the store shows the error view", async () => {
  showPane(() => "w_notInTheseRecords000000");
  expect(await screen.findByText("Unable to load tasks", {}, { timeout: 10_000 })).toBeTruthy();
  expect(screen.getByText("Please try again later")).toBeTruthy();
});
