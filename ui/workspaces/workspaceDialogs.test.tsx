import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { FreshStore } from "../testing/FreshStore";
import { AnalyticsProvider } from "../services/analytics";
import { WorkspaceProvider } from "../base/selection";
import { UsageProvider } from "../usage/UsageProvider";
import { WorkspaceSidebar } from "../shell/WorkspaceSidebar";
import { openFolder } from "../platform/dialog";
import { checkRemoteWorkspace } from "../platform/sessions";

// The host is not there under Vitest: the folder picker answers what a test
// says, and the platform reads as Linux. Usage events go to a recorder.
vi.mock("../platform/dialog", () => ({ openFolder: vi.fn(), message: vi.fn() }));
vi.mock("../platform/os", () => ({ platform: () => Promise.resolve("linux") }));
const capture = vi.hoisted(() => vi.fn());
vi.mock("../services/analytics", () => ({
  AnalyticsProvider: ({ children }: { children: React.ReactNode }) => children,
  useAnalytics: () => ({ capture }),
}));
const picker = vi.mocked(openFolder);
vi.mock("../platform/sessions", () => ({
  checkRemoteWorkspace: vi.fn(),
  sshHostAliases: () => Promise.resolve(["testhost", "newhost"]),
  sshConnectCommand: vi.fn(),
}));
const remoteCheck = vi.mocked(checkRemoteWorkspace);

beforeEach(async () => {
  localStorage.clear();
  picker.mockReset();
  remoteCheck.mockReset();
  capture.mockReset();
  render(
    <AnalyticsProvider>
      <FreshStore>
        <WorkspaceProvider>
          <UsageProvider>
            <WorkspaceSidebar collapsed={false} onToggle={() => {}} macOSForm={false} />
          </UsageProvider>
        </WorkspaceProvider>
      </FreshStore>
    </AnalyticsProvider>,
  );
  await screen.findByText("No workspaces yet", {}, { timeout: 10_000 });
});
afterEach(cleanup);

const nameField = () => screen.getByLabelText("Name") as HTMLInputElement;
const directoryField = () => screen.getByLabelText("Directory") as HTMLInputElement;
const saveButton = () => screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
const dialog = () => screen.queryByRole("dialog");
const preview = () => within(dialog()!).queryByText(/^[A-Z\u00C0-\u024F]{1,2}$/)?.textContent ?? "";

function openAddDialog() {
  fireEvent.click(screen.getAllByRole("button", { name: "Add Workspace" })[0]!);
  expect(dialog()).not.toBeNull();
}

async function pick(path: string | null) {
  picker.mockResolvedValueOnce(path);
  await act(async () => fireEvent.click(screen.getByRole("button", { name: "Choose Directory" })));
}

function type(value: string) {
  fireEvent.change(nameField(), { target: { value } });
}

test.each([
  ["", "/home/dana/web-app", "web-app", "WA"],
  ["Client", "/home/dana/web-app", "Client", "CL"],
  ["   ", "C:\\code\\api", "api", "AP"],
  ["", "/home/dana/dir/", "", ""],
])("typed %j, picked %j: the name reads %j, the preview %j", async (typed, path, name, initials) => {
  openAddDialog();
  type(typed);
  await pick(path);
  expect(picker).toHaveBeenCalledWith({ title: "Select Workspace Directory" });
  expect([nameField().value, directoryField().value, preview()]).toEqual([name, path, initials]);
  expect(saveButton().disabled).toBe(name.trim() === "");
});

test("cancelling the picker leaves the dialog as it was", async () => {
  openAddDialog();
  await pick("/srv/one");
  type("Mine");
  await pick(null);
  expect([nameField().value, directoryField().value]).toEqual(["Mine", "/srv/one"]);
});

test("Escape keeps the entered values for the next opening; Cancel clears them", async () => {
  openAddDialog();
  await pick("/srv/api");
  fireEvent.keyDown(nameField(), { key: "Escape" });
  await waitFor(() => expect(dialog()).toBeNull());

  openAddDialog();
  expect([nameField().value, directoryField().value]).toEqual(["api", "/srv/api"]);
  fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
  await waitFor(() => expect(dialog()).toBeNull());

  openAddDialog();
  expect([nameField().value, directoryField().value]).toEqual(["", ""]);
  expect(capture.mock.calls).toEqual([["Cancel Add Workspace", { $screen_name: "Workspaces/Add" }]]);
});

test("saving stores the trimmed name and the path as picked; the same folder can be added twice", async () => {
  for (const typed of ["  api service ", "second"]) {
    openAddDialog();
    type(typed);
    await pick("/srv/api");
    fireEvent.keyDown(nameField(), { key: "Enter" });
    await waitFor(() => expect(dialog()).toBeNull());
  }
  const rows = within(screen.getByRole("navigation", { name: "Workspaces" })).getAllByRole("button", { name: /\/srv\/api/ });
  expect(rows.map((row) => row.textContent)).toEqual(["api service/srv/api", "second/srv/api"]);
  expect(capture.mock.calls).toEqual([
    ["Add Workspace", { $screen_name: "Workspaces/Add" }],
    ["Add Workspace", { $screen_name: "Workspaces/Add" }],
  ]);

  // A new workspace is not selected; a click selects it.
  expect(rows.map((row) => row.getAttribute("aria-current"))).toEqual([null, null]);
  fireEvent.click(rows[1]!);
  expect(rows.map((row) => row.getAttribute("aria-current"))).toEqual([null, "true"]);
  expect(capture).toHaveBeenLastCalledWith("Select Workspace", { $screen_name: "Workspaces" });
});

test("a name of only spaces keeps Save disabled and Enter inert", async () => {
  openAddDialog();
  await pick("/srv/api");
  type("   ");
  expect(saveButton().disabled).toBe(true);
  fireEvent.keyDown(nameField(), { key: "Enter" });
  expect(dialog()).not.toBeNull();
});

test("renaming stores the trimmed name with new initials; an empty name cannot be saved", async () => {
  openAddDialog();
  await pick("/srv/web");
  fireEvent.click(saveButton());
  await waitFor(() => expect(dialog()).toBeNull());

  fireEvent.contextMenu(screen.getByRole("button", { name: /\/srv\/web/ }));
  fireEvent.click(await screen.findByRole("menuitem", { name: "Rename Workspace" }));
  await waitFor(() => expect(nameField().value).toBe("web"));
  expect(document.activeElement).toBe(nameField());

  type("  ");
  expect(saveButton().disabled).toBe(true);
  fireEvent.keyDown(nameField(), { key: "Enter" });
  expect(dialog()).not.toBeNull();

  type("  api  ");
  expect(preview()).toBe("AP");
  fireEvent.click(saveButton());
  await waitFor(() => expect(dialog()).toBeNull());
  expect(screen.getByRole("button", { name: /\/srv\/web/ }).textContent).toBe("api/srv/web");
  expect(capture.mock.calls.map(([event]) => event)).toEqual(["Add Workspace"]);
});

test("a remote workspace is stored only once its host answers, with the folder as the host resolves it", async () => {
  openAddDialog();
  fireEvent.click(screen.getByLabelText(/Remote \(SSH\)/));
  const hostField = screen.getByLabelText("Host") as HTMLInputElement;
  const folderField = screen.getByLabelText("Folder on host") as HTMLInputElement;
  expect(saveButton().disabled).toBe(true);
  await waitFor(() =>
    expect([...document.querySelectorAll("#add-workspace-host-aliases option")].map((option) => option.getAttribute("value"))).toEqual([
      "testhost",
      "newhost",
    ]),
  );
  fireEvent.change(hostField, { target: { value: " testhost " } });
  fireEvent.change(folderField, { target: { value: "~/src/api" } });
  expect(nameField().value).toBe("api");

  remoteCheck.mockRejectedValueOnce({ code: "FOLDER_NOT_FOUND", message: "The folder ~/src/api does not exist on the host" });
  fireEvent.click(saveButton());
  expect(await screen.findByRole("alert")).toHaveProperty("textContent", "The folder ~/src/api does not exist on the host");
  expect(dialog()).not.toBeNull();
  expect(screen.queryByRole("button", { name: "Connect" })).toBeNull();

  remoteCheck.mockRejectedValueOnce({ code: "HOST_NEEDS_LOGIN", message: "Permission denied (publickey,password)." });
  fireEvent.click(saveButton());
  await screen.findByRole("button", { name: "Connect" });

  remoteCheck.mockResolvedValueOnce({ folder: "/home/dana/src/api", tmuxVersion: "tmux 3.3a" });
  fireEvent.click(saveButton());
  await waitFor(() => expect(dialog()).toBeNull());
  expect(remoteCheck.mock.calls).toEqual([
    ["testhost", "~/src/api"],
    ["testhost", "~/src/api"],
    ["testhost", "~/src/api"],
  ]);
  const row = screen.getByRole("button", { name: /api/ });
  expect(row.querySelector("[data-workspace-host]")?.textContent).toBe("testhost");
  expect(row.textContent).toContain("/home/dana/src/api");
});
