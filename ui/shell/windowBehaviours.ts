import { startDragging } from "../platform/window";

// Inside a drag region these stay interactive: controls, anything with a
// widget state (open, checked, …) and anything marked data-no-drag.
const INTERACTIVE = "button, a, input, textarea, select, [role='button'], [data-state], [data-no-drag], [contenteditable='true']";

function onMouseDown(event: MouseEvent) {
  if (event.button !== 0 || !(event.target instanceof Element)) return;
  const region = event.target.closest("[data-drag-region]");
  if (!region) return;
  const control = event.target.closest(INTERACTIVE);
  if (control && region.contains(control) && control !== region) return;
  event.preventDefault();
  startDragging().catch((error: unknown) => console.error("Failed to start dragging the window:", error));
}

/** Makes the document behave like a native window rather than a web page. */
export function installWindowBehaviours(): void {
  // The web view's own menu never opens; the program's context menus still do.
  document.addEventListener("contextmenu", (event) => event.preventDefault());
  document.addEventListener("mousedown", onMouseDown);
}
