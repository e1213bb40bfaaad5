import { afterAll, beforeAll, beforeEach, expect, test } from "vitest";
import { installFakeHost, type Call } from "../testing/fakeHost";
import { installWindowBehaviours } from "./windowBehaviours";

let calls: Call[];
beforeAll(() => installWindowBehaviours());
beforeEach(() => {
  calls = installFakeHost({ "window.start_dragging": () => null });
  document.body.innerHTML = `
    <header data-drag-region>
      <h2 id="title">Workspaces</h2>
      <button id="toggle"><svg id="glyph"></svg></button>
      <div data-state="closed"><span id="trigger">row</span></div>
      <span data-no-drag id="marked">marked</span>
      <input id="field" />
    </header>
    <div data-drag-region data-state="open" id="backdrop"></div>
    <p id="outside">not a region</p>`;
});
afterAll(() => {
  document.body.innerHTML = "";
});

function mouse(type: string, id: string, init: MouseEventInit): boolean {
  const event = new MouseEvent(type, { bubbles: true, cancelable: true, ...init });
  return document.getElementById(id)!.dispatchEvent(event);
}

// Presses the primary button on `id` and moves the pointer `distance` pixels
// with it held.
async function drag(id: string, distance: number, button = 0) {
  mouse("mousedown", id, { button, buttons: 1 << button, screenX: 100, screenY: 100 });
  mouse("mousemove", id, { buttons: 1 << button, screenX: 100 + distance, screenY: 100 });
  await Promise.resolve();
}

const dragged = () => calls.filter((call) => call.cmd === "window.start_dragging").length;

test.each([
  ["the region's own background", "title", 1],
  ["a dialog's backdrop, which carries a state itself", "backdrop", 1],
  ["a button, even on its glyph", "glyph", 0],
  ["an element with a widget state", "trigger", 0],
  ["an element marked not draggable", "marked", 0],
  ["a text field", "field", 0],
  ["anything outside a region", "outside", 0],
])("dragging on %s moves the window %i time(s)", async (_, id, times) => {
  await drag(id, 10);
  expect(dragged()).toBe(times);
});

test("a click, or a press that barely moves, does not move the window", async () => {
  await drag("title", 2);
  mouse("mouseup", "title", { button: 0 });
  mouse("mousemove", "title", { buttons: 0, screenX: 150, screenY: 100 });
  await Promise.resolve();
  expect(dragged()).toBe(0);
});

test("only the primary button drags, and only once per press", async () => {
  await drag("title", 10, 2);
  expect(dragged()).toBe(0);
  await drag("title", 10);
  mouse("mousemove", "title", { buttons: 1, screenX: 140, screenY: 100 });
  await Promise.resolve();
  expect(dragged()).toBe(1);
});

test("the web view's own context menu never opens", () => {
  expect(mouse("contextmenu", "outside", {})).toBe(false);
});
