import { Fragment, useEffect, useRef, useState } from "react";
import { Columns3Icon, LayoutGridIcon, SendIcon } from "lucide-react";
import { Group, Panel, Separator } from "react-resizable-panels";
import { Button } from "../components/button";
import { cn } from "../components/cn";
import { useSplitView } from "../base/selection";
import { neighbour, paneRects, type Direction, type SplitLayout } from "../base/splitView";
import { usePlatform } from "../base/usePlatform";
import { SendToAgentsDialog } from "../tasks/SendToAgentsDialog";
import { SplitPane } from "../terminal/SplitPane";
import type { PanePlace } from "./usePanePlaces";

const paneOf = (target: EventTarget) =>
  target instanceof Element ? (target.closest<HTMLElement>("[data-split-pane]")?.dataset.splitPane ?? null) : null;

const ARROWS: Record<string, Direction> = { ArrowLeft: "left", ArrowRight: "right", ArrowUp: "up", ArrowDown: "down" };

/** Control+Alt+arrow, Command+Option+arrow on macOS: the direction to move the focus in. */
export function paneFocusDirection(event: KeyboardEvent, isMacOS: boolean): Direction | null {
  const chord = isMacOS ? event.metaKey && event.altKey && !event.ctrlKey : event.ctrlKey && event.altKey && !event.metaKey;
  if (!chord || event.shiftKey) return null;
  return ARROWS[event.key] ?? null;
}

const LAYOUTS: { layout: SplitLayout; label: string; icon: typeof Columns3Icon }[] = [
  { layout: "columns", label: "Side by Side", icon: Columns3Icon },
  { layout: "grid", label: "Grid", icon: LayoutGridIcon },
];

/** Two to four agents' terminals at once, side by side or in two rows, one of them focused. */
export function SplitArea({ places, focused }: { places: PanePlace[]; focused: string | null }) {
  const { view, focusPane, closePanes, setLayout } = useSplitView();
  const { isMacOS } = usePlatform();
  const [sending, setSending] = useState(false);
  const [focusRequest, setFocusRequest] = useState(0);
  // The pane pressed just now: the focus its press brings is the user's.
  const pressed = useRef<string | null>(null);
  const layout = places.length < 3 ? "columns" : view.layout;

  // Taken before the terminal sees it, as the other app-wide keys are.
  const latest = useRef({ places, focused, layout });
  latest.current = { places, focused, layout };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const direction = paneFocusDirection(event, isMacOS);
      if (!direction) return;
      event.preventDefault();
      event.stopPropagation();
      const { places: shown, focused: agentId, layout: now } = latest.current;
      const from = shown.findIndex((place) => place.agentId === agentId);
      const to = neighbour(paneRects(shown.length, now), Math.max(0, from), direction);
      focusPane(shown[to]!.agentId);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [isMacOS, focusPane]);

  const pane = (place: PanePlace) => (
    <SplitPane
      workspaceId={place.workspaceId}
      taskId={place.taskId}
      agentId={place.agentId}
      focused={place.agentId === focused}
      focusRequest={focusRequest}
      onClose={() => closePanes([place.agentId])}
    />
  );
  const row = (shown: PanePlace[], id: string) => (
    <Group orientation="horizontal" id={id} className="h-full w-full">
      {shown.map((place, index) => (
        <Fragment key={place.agentId}>
          {index > 0 && <Separator className="w-px bg-border" />}
          <Panel id={place.agentId} minSize="15%">
            {pane(place)}
          </Panel>
        </Fragment>
      ))}
    </Group>
  );

  return (
    <div className="flex h-full flex-col">
      <header data-drag-region className="flex h-10 shrink-0 items-center gap-2 border-b px-3">
        <span className="text-[13px] font-medium">Split View</span>
        <span className="rounded-full bg-muted px-1.5 text-[11px] leading-[18px] text-muted-foreground tabular-nums">
          {places.length}
        </span>
        <div className="flex-1" />
        <div role="radiogroup" aria-label="Layout" className="flex items-center gap-0.5 rounded-md bg-muted p-0.5">
          {LAYOUTS.map(({ layout: each, label, icon: Icon }) => (
            <button
              key={each}
              type="button"
              role="radio"
              aria-checked={layout === each}
              aria-label={label}
              title={places.length < 3 && each === "grid" ? "A grid needs three agents or more" : label}
              disabled={places.length < 3}
              onClick={() => setLayout(each)}
              className={cn(
                "flex size-6 items-center justify-center rounded text-muted-foreground outline-none transition-colors",
                "focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:opacity-50",
                layout === each ? "bg-background text-foreground shadow-xs" : "enabled:hover:text-foreground",
              )}
            >
              <Icon className="size-3.5" />
            </button>
          ))}
        </div>
        <Button variant="outline" size="sm" onClick={() => setSending(true)}>
          <SendIcon />
          Send to Agents…
        </Button>
      </header>
      <div
        className="min-h-0 flex-1"
        // A press anywhere in a pane, its terminal too, gives it the keyboard; closing one does not.
        onPointerDownCapture={(event) => {
          const agentId = paneOf(event.target);
          if (!agentId || (event.target as Element).closest("[data-pane-close]")) return;
          pressed.current = agentId;
          setTimeout(() => (pressed.current = null));
          focusPane(agentId);
        }}
        // Anything else that puts the keyboard in another pane (a menu or dialog handing focus
        // back) gives it back to the focused one: keys go only where the user sees the focus.
        onFocusCapture={(event) => {
          const agentId = paneOf(event.target);
          if (agentId && agentId !== latest.current.focused && agentId !== pressed.current) setFocusRequest((n) => n + 1);
        }}
      >
        {layout === "columns" ? (
          row(places, "split-columns")
        ) : (
          <Group orientation="vertical" id="split-grid" className="h-full w-full">
            <Panel id="split-top" minSize="20%">
              {row(places.slice(0, 2), "split-top-row")}
            </Panel>
            <Separator className="h-px bg-border" />
            <Panel id="split-bottom" minSize="20%">
              {row(places.slice(2), "split-bottom-row")}
            </Panel>
          </Group>
        )}
      </div>
      {sending && (
        <SendToAgentsDialog
          agentIds={places.map((place) => place.agentId)}
          onClose={() => {
            setSending(false);
            setFocusRequest((n) => n + 1);
          }}
        />
      )}
    </div>
  );
}
