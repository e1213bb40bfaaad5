import { startDragging } from "../platform/window";

// Inside a drag region these stay interactive: controls, anything with a
// widget state (open, checked, …) and anything marked data-no-drag.
const INTERACTIVE = "button, a, input, textarea, select, [role='button'], [data-state], [data-no-drag], [contenteditable='true']";

// The window moves only once the pointer has moved this far with the button
// held: a plain click must not start a move, which would then wait for the
// next click to end it.
const DRAG_THRESHOLD_PX = 3;

let pressedAt: { x: number; y: number } | null = null;

function onMouseDown(event: MouseEvent) {
  pressedAt = null;
  if (event.button !== 0 || !(event.target instanceof Element)) return;
  const region = event.target.closest("[data-drag-region]");
  if (!region) return;
  const control = event.target.closest(INTERACTIVE);
  if (control && region.contains(control) && control !== region) return;
  event.preventDefault();
  pressedAt = { x: event.screenX, y: event.screenY };
}

function onMouseMove(event: MouseEvent) {
  if (!pressedAt) return;
  if ((event.buttons & 1) === 0) {
    pressedAt = null;
    return;
  }
  if (Math.hypot(event.screenX - pressedAt.x, event.screenY - pressedAt.y) < DRAG_THRESHOLD_PX) return;
  pressedAt = null;
  startDragging().catch((error: unknown) => console.error("Failed to start dragging the window:", error));
}

/** Makes the document behave like a native window rather than a web page. */
export function installWindowBehaviours(): void {
  // The web view's own menu never opens; the program's context menus still do.
  document.addEventListener("contextmenu", (event) => event.preventDefault());
  document.addEventListener("mousedown", onMouseDown);
  document.addEventListener("mousemove", onMouseMove);
  document.addEventListener("mouseup", () => (pressedAt = null));
}
