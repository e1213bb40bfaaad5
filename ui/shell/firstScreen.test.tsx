import "fake-indexeddb/auto";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { IDBFactory } from "fake-indexeddb";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { StoreProvider } from "../model/StoreProvider";
import { openFolder } from "../platform/dialog";
import { FIRST_SCREEN_KEY, factsOf, keepFirstScreen } from "./firstScreen";
import { WorkspaceProvider } from "./selection";
import { WorkspaceSidebar } from "./WorkspaceSidebar";

// The host is not there under Vitest: the folder picker answers what a test
// says and the platform reads as Linux; usage events go nowhere.
vi.mock("../platform/dialog", () => ({ openFolder: vi.fn(), message: vi.fn() }));
vi.mock("../platform/os", () => ({ platform: () => Promise.resolve("linux") }));
vi.mock("../services/analytics", () => ({ useAnalytics: () => null }));

const script = readFileSync(join(import.meta.dirname, "../first-screen.js"), "utf8");

// The engine's paint timing, which jsdom lacks: a test hands it the entries.
let paintObserver: ((entries: { name: string; startTime: number }[]) => void) | null = null;
class PaintObserver {
  constructor(private readonly callback: (list: unknown, observer: PaintObserver) => void) {}
  observe() {
    paintObserver = (entries) =>
      this.callback({ getEntriesByName: (name: string) => entries.filter((entry) => entry.name === name) }, this);
  }
  disconnect() {
    paintObserver = null;
  }
}

// The head as the build writes it; the development server's has no preload of the bundle.
function loadDocument({ bundle = "/assets/index-1.js" as string | null } = {}) {
  document.head.innerHTML =
    '<link rel="stylesheet" href="/assets/index-1.css">' +
    (bundle ? `<link rel="preload" as="script" crossorigin href="${bundle}">` : "");
  document.body.innerHTML = '<div id="root"></div>';
}

const runScript = () => new Function(script)();
const picture = () => document.getElementById("first-screen");
// A row's text: the workspace's name, then its path.
const rowsIn = (element: Element | null) =>
  [...(element?.querySelectorAll('nav[aria-label="Workspaces"] > div > button') ?? [])].map((row) => row.textContent);

function renderSidebar() {
  return render(
    <StoreProvider>
      <WorkspaceProvider>
        <WorkspaceSidebar collapsed={false} onToggle={() => {}} macOSForm={false} />
      </WorkspaceProvider>
    </StoreProvider>,
    { container: document.getElementById("root")! },
  );
}

async function addWorkspace(path: string) {
  fireEvent.click(screen.getAllByRole("button", { name: "Add Workspace" })[0]!);
  vi.mocked(openFolder).mockResolvedValueOnce(path);
  await act(async () => fireEvent.click(screen.getByRole("button", { name: "Choose Directory" })));
  await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save" })));
  await waitFor(() => expect(rowsIn(document.getElementById("root")).some((row) => row?.endsWith(path))).toBe(true));
}

beforeEach(() => {
  localStorage.clear();
  globalThis.indexedDB = new IDBFactory();
  vi.stubGlobal("PerformanceObserver", PaintObserver);
  performance.clearMarks();
  loadDocument();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

test("the next start draws the list as the live sidebar last showed it, until the live sidebar has it", async () => {
  renderSidebar();
  await screen.findByText("No workspaces yet", {}, { timeout: 10_000 });
  await addWorkspace("/srv/api");
  await addWorkspace("/home/dana/web");
  await waitFor(() => expect(localStorage.getItem(FIRST_SCREEN_KEY)).toContain("/home/dana/web"));
  // What the live sidebar shows with nothing selected, but for the menus' own attributes.
  const live = document.querySelector("aside")!.outerHTML.replaceAll(' data-state="closed"', "");
  cleanup();

  loadDocument();
  runScript();
  expect(picture()).not.toBeNull();
  expect(picture()!.hasAttribute("inert")).toBe(true);
  expect(picture()!.getAttribute("aria-hidden")).toBe("true");
  expect(rowsIn(picture())).toEqual(["api/srv/api", "web/home/dana/web"]);
  expect(picture()!.querySelector("aside")!.outerHTML).toBe(live);

  // The store may not have written the last workspace yet; any live row will do.
  renderSidebar();
  await waitFor(() => expect(rowsIn(document.getElementById("root")).length).toBeGreaterThan(0), { timeout: 10_000 });
  expect(picture()).toBeNull();
}, 30_000);

test.each([
  ["nothing was kept", () => localStorage.removeItem(FIRST_SCREEN_KEY)],
  ["the kept value is not JSON", () => localStorage.setItem(FIRST_SCREEN_KEY, "{not json")],
  ["the kept value has no markup", () => localStorage.setItem(FIRST_SCREEN_KEY, JSON.stringify({ build: "x" }))],
  ["another bundle kept it", () => loadDocument({ bundle: "/assets/index-2.js" })],
  ["the development server serves the document", () => loadDocument({ bundle: null })],
])("nothing is drawn when %s", (_, arrange) => {
  keepFirstScreen(factsOf([{ name: "api", path: "/srv/api", initials: "AP" }], false));
  arrange();
  expect(runScript).not.toThrow();
  expect(picture()).toBeNull();
});

test("a picture is drawn again only when what it shows changes, and never under the development server", () => {
  const setItem = vi.spyOn(Storage.prototype, "setItem");
  const one = factsOf([{ name: "api", path: "/srv/api", initials: "AP" }], false);
  keepFirstScreen(one);
  keepFirstScreen(one);
  expect(setItem).toHaveBeenCalledTimes(1);
  keepFirstScreen(factsOf([{ name: "api", path: "/srv/api-2", initials: "AP" }], false));
  expect(setItem).toHaveBeenCalledTimes(2);

  loadDocument({ bundle: null });
  keepFirstScreen(one);
  expect(setItem).toHaveBeenCalledTimes(2);
  setItem.mockRestore();
});

test("the list's paint is timed at the document's first contentful paint", () => {
  keepFirstScreen(factsOf([], false));
  runScript();
  expect(picture()?.textContent).toContain("No workspaces yet");
  paintObserver!([{ name: "first-paint", startTime: 40 }]);
  expect(performance.getEntriesByName("kestrum:sidebar-painted")).toHaveLength(0);
  paintObserver!([{ name: "first-contentful-paint", startTime: 42 }]);
  expect(performance.getEntriesByName("kestrum:sidebar-painted").map((mark) => mark.startTime)).toEqual([42]);
});

test("the picture goes by itself when the live sidebar never comes", () => {
  vi.useFakeTimers();
  keepFirstScreen(factsOf([], false));
  runScript();
  vi.advanceTimersByTime(4_999);
  expect(picture()).not.toBeNull();
  vi.advanceTimersByTime(1);
  expect(picture()).toBeNull();
});
