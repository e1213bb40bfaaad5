import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { co } from "jazz-tools";
import { useAccount } from "jazz-tools/react";
import { createJazzTestAccount } from "jazz-tools/testing";
import { useEffect } from "react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { AppAccount } from "../model/schema";
import { appendTask, appendWorkspace, setArchived } from "../model/writes";
import { installTmuxHost } from "../tasks/fakeTmuxHost";
import { PaneProviders } from "../tasks/taskPaneFixture";
import { useWorkspace } from "../base/selection";
import { TaskPane } from "./TaskPane";

vi.mock("../services/analytics", () => ({ useAnalytics: () => null }));

beforeEach(() => {
  localStorage.clear();
  globalThis.indexedDB = new IDBFactory();
  installTmuxHost();
});
afterEach(cleanup);

type Account = co.loaded<typeof AppAccount, { root: { workspaces: true } }>;

// Opens the store, lets the test prepare the account, then selects the
// workspace whose identifier it returns.
function showPane(prepare: (account: Account) => string | null) {
  function Select() {
    const account = useAccount(AppAccount, { resolve: { root: { workspaces: true } } });
    const { setActiveWorkspaceId } = useWorkspace();
    useEffect(() => {
      if (account.$isLoaded) setActiveWorkspaceId(prepare(account));
    }, [account.$isLoaded]);
    return null;
  }
  render(
    <PaneProviders>
      <Select />
      <TaskPane roundedLeft={false} />
    </PaneProviders>,
  );
}

const addWorkspace = (account: Account) =>
  appendWorkspace(account.root.workspaces, { name: "api", initials: "AP", path: "/srv/api" });

test("with no workspace selected the pane asks for one", async () => {
  showPane(() => null);
  expect(await screen.findByText("No Workspace Selected", {}, { timeout: 10_000 })).toBeTruthy();
  expect(screen.getByText("Select a workspace to view tasks")).toBeTruthy();
});

test("a workspace without tasks offers to create one; the first task brings the list", async () => {
  showPane((account) => addWorkspace(account).$jazz.id);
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
  showPane((account) => {
    const workspace = addWorkspace(account);
    setArchived(appendTask(workspace.tasks, { type: "container" }, { type: "terminal" }).task, true);
    ready = true;
    return workspace.$jazz.id;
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
  const elsewhere = await createJazzTestAccount({ AccountSchema: AppAccount });
  showPane(() => elsewhere.$jazz.id);
  expect(await screen.findByText("Unable to load tasks", {}, { timeout: 10_000 })).toBeTruthy();
  expect(screen.getByText("Please try again later")).toBeTruthy();
});
