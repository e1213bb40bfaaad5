import { readFileSync } from "node:fs";
import { join } from "node:path";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { FreshStore } from "../testing/FreshStore";
import { openFolder } from "../platform/dialog";
import { FIRST_SCREEN_KEY, PICTURE_ROWS, factsOf, keepFirstScreen } from "./firstScreen";
import { WorkspaceProvider } from "../base/selection";
import { UsageProvider } from "../usage/UsageProvider";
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

function renderSidebar(kept = false) {
  return render(
    <FreshStore kept={kept}>
      <WorkspaceProvider>
        <UsageProvider>
          <WorkspaceSidebar collapsed={false} onToggle={() => {}} macOSForm={false} />
        </UsageProvider>
      </WorkspaceProvider>
    </FreshStore>,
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

  renderSidebar(true);
  await waitFor(() => expect(rowsIn(document.getElementById("root")).length).toBeGreaterThan(0), { timeout: 10_000 });
  expect(picture()).toBeNull();
}, 30_000);

test.each([
  ["nothing was kept", () => localStorage.removeItem(FIRST_SCREEN_KEY)],
  ["the kept value is not JSON", () => localStorage.setItem(FIRST_SCREEN_KEY, "{not json")],
  ["the kept value has no picture", () => localStorage.setItem(FIRST_SCREEN_KEY, JSON.stringify({ build: "x" }))],
  [
    "an earlier version kept the picture as markup",
    () => {
      const { build, facts } = JSON.parse(localStorage.getItem(FIRST_SCREEN_KEY)!);
      localStorage.setItem(FIRST_SCREEN_KEY, JSON.stringify({ build, facts, html: '<div id="first-screen">api</div>' }));
    },
  ],
  ["another bundle kept it", () => loadDocument({ bundle: "/assets/index-2.js" })],
  ["the development server serves the document", () => loadDocument({ bundle: null })],
])("nothing is drawn when %s", (_, arrange) => {
  keepFirstScreen(factsOf([{ name: "api", path: "/srv/api", initials: "AP" }], false));
  arrange();
  expect(runScript).not.toThrow();
  expect(picture()).toBeNull();
});

test("names are drawn as the text they are, and nothing a tampered picture holds can run", () => {
  // What runs in the page writes here: jsdom runs scripts and handlers with a window of its own.
  const ran = (what: string) => `document.documentElement.dataset.ran = '${what}'`;
  const names = [`<img src=x onerror="${ran("name")}">`, `<script>${ran("name")}</script>`, `"><svg onload="${ran("name")}">`];
  keepFirstScreen(factsOf(names.map((name, index) => ({ name, path: `/srv/${name}`, initials: `${index}` })), false));
  runScript();
  expect(rowsIn(picture()).map((row) => row?.slice(0, row.indexOf("/srv/")))).toEqual(names);
  picture()!.remove();

  const handlers = { onclick: ran("click"), onload: ran("load"), onerror: ran("error") };
  const { build } = JSON.parse(localStorage.getItem(FIRST_SCREEN_KEY)!);
  const tampered = [
    "div",
    { ...handlers, class: "flex", style: "color: red", id: "root" },
    ["script", {}, ran("script")],
    ["img", { src: "x", ...handlers }],
    ["iframe", { src: `javascript:${ran("frame")}` }],
    ["a", { href: `javascript:${ran("link")}` }, "link"],
    ["button", { ...handlers, formaction: `javascript:${ran("form")}` }, "<b>text</b>"],
    [
      "svg",
      handlers,
      ["script", {}, ran("svg script")],
      ["a", { href: `javascript:${ran("svg link")}` }],
      ["animate", { attributeName: "href", to: `javascript:${ran("animate")}` }],
      ["foreignObject", {}, ["img", { src: "x", ...handlers }]],
      ["path", { d: "M0 0", ...handlers }],
    ],
    [42],
    ["span", "not attributes", "kept text"],
    { tag: "div" },
    null,
  ];
  localStorage.setItem(FIRST_SCREEN_KEY, JSON.stringify({ build, facts: "[]", picture: tampered }));
  runScript();

  const drawn = picture()!;
  const elements = [drawn, ...drawn.querySelectorAll("*")];
  for (const element of elements) for (const type of ["click", "load", "error"]) element.dispatchEvent(new Event(type));
  expect(document.documentElement.dataset.ran).toBeUndefined();
  expect(elements.map((element) => element.localName)).toEqual(["div", "button", "svg", "path", "span"]);
  expect(new Set(elements.flatMap((element) => element.getAttributeNames()))).toEqual(new Set(["class", "style", "id", "d"]));
  expect(drawn.id).toBe("first-screen");
  expect(drawn.querySelector("button")!.textContent).toBe("<b>text</b>");
  expect(drawn.querySelector("span")!.textContent).toBe("kept text");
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

test("a long list's picture holds the rows a screen can show, and changes below them keep it", () => {
  const workspaces = Array.from({ length: 1000 }, (_, index) => ({ name: `ws ${index}`, path: `/srv/ws-${index}`, initials: "WS" }));
  const setItem = vi.spyOn(Storage.prototype, "setItem");
  keepFirstScreen(factsOf(workspaces, false));
  runScript();
  expect(rowsIn(picture())).toEqual(workspaces.slice(0, PICTURE_ROWS).map(({ name, path }) => name + path));
  keepFirstScreen(factsOf([...workspaces.slice(0, 999), { name: "renamed", path: "/srv/ws-999", initials: "RE" }], false));
  expect(setItem).toHaveBeenCalledTimes(1);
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
