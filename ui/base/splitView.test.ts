import { describe, expect, test } from "vitest";
import {
  EMPTY_VIEW,
  close,
  focus,
  focusedAgent,
  neighbour,
  openBeside,
  paneRects,
  readStoredView,
  show,
  storeView,
  type Direction,
  type SplitLayout,
  type SplitView,
} from "./splitView";

const view = (panes: string[], focused = 0, layout: SplitLayout = "columns"): SplitView => ({ panes, focused, layout });

describe("the panes", () => {
  test.each<[string, SplitView, (view: SplitView) => SplitView, SplitView]>([
    ["an agent shown in an empty view has the one pane", EMPTY_VIEW, (v) => show(v, "a"), view(["a"])],
    ["an agent shown takes the focused pane's place", view(["a", "b"], 1), (v) => show(v, "c"), view(["a", "c"], 1)],
    ["an agent shown that has a pane is focused there", view(["a", "b"], 1), (v) => show(v, "a"), view(["a", "b"], 0)],
    ["opened beside, an agent joins at the end, focused", view(["a", "b"], 0), (v) => openBeside(v, "c"), view(["a", "b", "c"], 2)],
    ["opened beside again, it is only focused", view(["a", "b"], 1), (v) => openBeside(v, "a"), view(["a", "b"], 0)],
    [
      "opened beside a full view, it takes the focused pane's place",
      view(["a", "b", "c", "d"], 2),
      (v) => openBeside(v, "e"),
      view(["a", "b", "e", "d"], 2),
    ],
    ["closing the focused pane focuses the one taking its place", view(["a", "b", "c"], 1), (v) => close(v, ["b"]), view(["a", "c"], 1)],
    ["closing the last pane focuses the one before", view(["a", "b", "c"], 2), (v) => close(v, ["c"]), view(["a", "b"], 1)],
    ["closing another pane keeps the focus on its agent", view(["a", "b", "c"], 2), (v) => close(v, ["a"]), view(["b", "c"], 1)],
    ["closing every pane leaves the view empty", view(["a", "b"], 1), (v) => close(v, ["a", "b"]), view([], 0)],
    ["focusing an agent without a pane changes nothing", view(["a", "b"], 1), (v) => focus(v, "z"), view(["a", "b"], 1)],
  ])("%s", (_name, before, change, after) => {
    expect(change(before)).toEqual(after);
  });

  test("the focused pane's agent is the current one; none in an empty view", () => {
    expect(focusedAgent(view(["a", "b"], 1))).toBe("b");
    expect(focusedAgent(EMPTY_VIEW)).toBeNull();
  });
});

describe("moving the focus", () => {
  // Columns of three: 0 1 2. A grid of four: 0 1 / 2 3. A grid of three: 0 1 / 2 spanning the row.
  test.each<[string, number, SplitLayout, number, Direction, number]>([
    ["right in columns", 3, "columns", 0, "right", 1],
    ["left in columns", 3, "columns", 2, "left", 1],
    ["past the last column, nowhere", 3, "columns", 2, "right", 2],
    ["up in columns, nowhere", 3, "columns", 1, "up", 1],
    ["down in a grid of four", 4, "grid", 1, "down", 3],
    ["left in a grid's bottom row", 4, "grid", 3, "left", 2],
    ["up from the bottom left", 4, "grid", 2, "up", 0],
    ["down in a grid of three, to the pane spanning the row", 3, "grid", 1, "down", 2],
    ["up from the spanning pane, to the nearest above", 3, "grid", 2, "up", 0],
    ["two panes are side by side whatever the layout", 2, "grid", 0, "right", 1],
  ])("%s", (_name, count, layout, from, direction, to) => {
    expect(neighbour(paneRects(count, layout), from, direction)).toBe(to);
  });
});

describe("kept across restarts", () => {
  const storage = (text: string | null) => ({ getItem: () => text });

  test("a view stored is read back as it was", () => {
    const kept = new Map<string, string>();
    storeView({ setItem: (key, value) => kept.set(key, value) }, view(["a", "b", "c"], 2, "grid"));
    expect(readStoredView({ getItem: (key) => kept.get(key) ?? null })).toEqual(view(["a", "b", "c"], 2, "grid"));
  });

  test.each<[string, string | null, SplitView]>([
    ["nothing stored", null, EMPTY_VIEW],
    ["not JSON", "{", EMPTY_VIEW],
    ["not an object", "42", EMPTY_VIEW],
    ["ids that are not text, twice, or too many", '{"panes":["a",1,"a","b","c","d","e"],"focused":3,"layout":"grid"}', view(["a", "b", "c", "d"], 3, "grid")],
    ["a focus out of range and an unknown layout", '{"panes":["a"],"focused":5,"layout":"spiral"}', view(["a"])],
  ])("%s reads as a sound view", (_name, text, expected) => {
    expect(readStoredView(storage(text))).toEqual(expected);
  });
});
