// The agents shown side by side in the main area, and which of them has the
// keyboard. The focused pane's agent is the app's current agent, so showing
// one agent is the view with one pane.

export const MAX_PANES = 4;

export type SplitLayout = "columns" | "grid";

export interface SplitView {
  /** The agents shown, in reading order; never more than MAX_PANES, never twice. */
  panes: readonly string[];
  /** The index of the focused pane; 0 when there are none. */
  focused: number;
  layout: SplitLayout;
}

export const EMPTY_VIEW: SplitView = { panes: [], focused: 0, layout: "columns" };

export function focusedAgent(view: SplitView): string | null {
  return view.panes[view.focused] ?? null;
}

/** The agent in the focused pane: focused where shown already, else in the focused pane's place. */
export function show(view: SplitView, agentId: string): SplitView {
  const at = view.panes.indexOf(agentId);
  if (at >= 0) return { ...view, focused: at };
  if (view.panes.length === 0) return { ...view, panes: [agentId], focused: 0 };
  return { ...view, panes: view.panes.map((id, index) => (index === view.focused ? agentId : id)) };
}

/** The agent in a pane of its own beside the others, focused; in the focused pane's place once the view is full. */
export function openBeside(view: SplitView, agentId: string): SplitView {
  if (view.panes.includes(agentId) || view.panes.length >= MAX_PANES) return show(view, agentId);
  return { ...view, panes: [...view.panes, agentId], focused: view.panes.length };
}

/** Without the agents' panes; the focus stays on its agent, or goes to the pane that takes the closed one's place. */
export function close(view: SplitView, agentIds: readonly string[]): SplitView {
  const panes = view.panes.filter((id) => !agentIds.includes(id));
  if (panes.length === view.panes.length) return view;
  const kept = panes.indexOf(view.panes[view.focused]!);
  const focused = kept >= 0 ? kept : Math.min(view.focused, Math.max(0, panes.length - 1));
  return { ...view, panes, focused };
}

export function focus(view: SplitView, agentId: string): SplitView {
  const at = view.panes.indexOf(agentId);
  return at < 0 || at === view.focused ? view : { ...view, focused: at };
}

/** A pane's place in the view, in units of the view's width and height. */
export interface PaneRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * Where each of `count` panes sits. Columns: side by side. Grid: two rows,
 * the first holding the first two panes and the second the rest (a third
 * pane alone spans the row).
 */
export function paneRects(count: number, layout: SplitLayout): PaneRect[] {
  if (layout === "columns" || count < 3) {
    return Array.from({ length: count }, (_, index) => ({ x: index / count, y: 0, width: 1 / count, height: 1 }));
  }
  const bottom = count - 2;
  return Array.from({ length: count }, (_, index) =>
    index < 2
      ? { x: index / 2, y: 0, width: 1 / 2, height: 1 / 2 }
      : { x: (index - 2) / bottom, y: 1 / 2, width: 1 / bottom, height: 1 / 2 },
  );
}

export type Direction = "left" | "right" | "up" | "down";

const overlap = (a0: number, a1: number, b0: number, b1: number) => Math.min(a1, b1) - Math.max(a0, b0);

/** The pane next to `from` in `direction`: the nearest one that lies beside it there; `from` when none does. */
export function neighbour(rects: readonly PaneRect[], from: number, direction: Direction): number {
  const start = rects[from];
  if (!start) return from;
  const horizontal = direction === "left" || direction === "right";
  let best = from;
  let bestDistance = Infinity;
  rects.forEach((rect, index) => {
    if (index === from) return;
    const shared = horizontal
      ? overlap(start.y, start.y + start.height, rect.y, rect.y + rect.height)
      : overlap(start.x, start.x + start.width, rect.x, rect.x + rect.width);
    if (shared <= 0) return;
    const distance =
      direction === "left" ? start.x - (rect.x + rect.width)
      : direction === "right" ? rect.x - (start.x + start.width)
      : direction === "up" ? start.y - (rect.y + rect.height)
      : rect.y - (start.y + start.height);
    // Touching panes are 0 apart; a pane on the other side is behind.
    if (distance < -1e-9 || distance >= bestDistance) return;
    best = index;
    bestDistance = distance;
  });
  return best;
}

const STORAGE_KEY = "kestrum.splitView";

/** The view kept from the last run; an empty one when none was kept or it cannot be read. */
export function readStoredView(storage: Pick<Storage, "getItem">): SplitView {
  try {
    const raw: unknown = JSON.parse(storage.getItem(STORAGE_KEY) ?? "null");
    if (typeof raw !== "object" || raw === null) return EMPTY_VIEW;
    const { panes, focused, layout } = raw as Record<string, unknown>;
    const ids = Array.isArray(panes) ? [...new Set(panes.filter((id): id is string => typeof id === "string"))] : [];
    const kept = ids.slice(0, MAX_PANES);
    const at = typeof focused === "number" && Number.isInteger(focused) && focused >= 0 && focused < kept.length ? focused : 0;
    return { panes: kept, focused: at, layout: layout === "grid" ? "grid" : "columns" };
  } catch {
    return EMPTY_VIEW;
  }
}

export function storeView(storage: Pick<Storage, "setItem">, view: SplitView): void {
  storage.setItem(STORAGE_KEY, JSON.stringify(view));
}
