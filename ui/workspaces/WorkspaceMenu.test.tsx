import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { writeText } from "../platform/clipboard";
import { message } from "../platform/dialog";
import { openPath } from "../platform/opener";
import { WorkspaceMenu } from "./WorkspaceMenu";

// The host's opener, clipboard and dialogs are not there under Vitest.
vi.mock("../platform/opener", () => ({ openPath: vi.fn() }));
vi.mock("../platform/clipboard", () => ({ writeText: vi.fn() }));
vi.mock("../platform/dialog", () => ({ message: vi.fn() }));
const os = vi.hoisted(() => ({ name: "linux" }));
vi.mock("../platform/os", () => ({ platform: () => Promise.resolve(os.name) }));
const capture = vi.hoisted(() => vi.fn());
vi.mock("../services/analytics", () => ({ useAnalytics: () => ({ capture }) }));

const PATH = "/home/dana/code/web-app";
const onRename = vi.fn();

beforeEach(() => {
  vi.mocked(openPath).mockReset().mockResolvedValue();
  vi.mocked(writeText).mockReset().mockResolvedValue();
  vi.mocked(message).mockReset().mockResolvedValue();
  capture.mockReset();
  onRename.mockReset();
  os.name = "linux";
});
afterEach(cleanup);

async function openMenu() {
  render(
    <WorkspaceMenu path={PATH} onRename={onRename}>
      <button type="button">web-app</button>
    </WorkspaceMenu>,
  );
  await act(async () => {}); // the platform's name arrives
  fireEvent.contextMenu(screen.getByText("web-app"));
  return screen.findAllByRole("menuitem");
}

async function choose(entry: string) {
  const item = (await openMenu()).find((candidate) => candidate.textContent === entry)!;
  await act(async () => fireEvent.click(item));
}

test.each([
  ["linux", "Open in File Manager"],
  ["macos", "Open in Finder"],
  ["windows", "Open in File Explorer"],
])("on %s the menu lists its entries in order, with %j first", async (name, label) => {
  os.name = name;
  const items = await openMenu();
  expect(items.map((item) => item.textContent)).toEqual([label, "Rename Workspace", "Copy Path", "Delete Workspace"]);
});

test("opening the folder hands its path to the desktop", async () => {
  await choose("Open in File Manager");
  expect(openPath).toHaveBeenCalledWith(PATH);
  expect(message).not.toHaveBeenCalled();
});

test("a folder that cannot be opened is reported in the native error dialog", async () => {
  vi.mocked(openPath).mockRejectedValue("Not found: /home/dana/code/web-app");
  await choose("Open in File Manager");
  expect(message).toHaveBeenCalledWith(
    "Failed to open file manager. The directory may not exist.\nError: Not found: /home/dana/code/web-app",
    { title: "Error", kind: "error" },
  );
});

test("copying the path writes it to the clipboard, then reports it", async () => {
  await choose("Copy Path");
  expect(writeText).toHaveBeenCalledWith(PATH);
  expect(capture.mock.calls).toEqual([["Copy Workspace Path"]]);
});

test("a failed copy is only logged", async () => {
  const logged = vi.spyOn(console, "error").mockImplementation(() => {});
  vi.mocked(writeText).mockRejectedValue(new Error("no clipboard"));
  await choose("Copy Path");
  expect(logged).toHaveBeenCalledWith("Failed to copy path:", new Error("no clipboard"));
  expect(capture).not.toHaveBeenCalled();
  logged.mockRestore();
});

test("rename asks for the dialog; delete does nothing at all", async () => {
  await choose("Rename Workspace");
  expect(onRename).toHaveBeenCalledTimes(1);
  cleanup();
  await choose("Delete Workspace");
  expect([openPath, writeText, message, capture, onRename].map((fn) => vi.mocked(fn).mock.calls.length)).toEqual([
    0, 0, 0, 0, 1,
  ]);
});
