// The main window. A close request (the window's close button, or
// `closeWindow`) is offered to the `onCloseRequested` handlers; unless one of
// them prevents it, the window is then destroyed.
import { listen, type UnlistenFn } from "./events";
import { invoke } from "./invoke";

export interface CloseRequestedEvent {
  preventDefault(): void;
  readonly defaultPrevented: boolean;
}

export const CLOSE_REQUESTED_EVENT = "window-close-requested";

export function onCloseRequested(handler: (event: CloseRequestedEvent) => void | Promise<void>): Promise<UnlistenFn> {
  return listen(CLOSE_REQUESTED_EVENT, async () => {
    let prevented = false;
    const event: CloseRequestedEvent = {
      preventDefault: () => {
        prevented = true;
      },
      get defaultPrevented() {
        return prevented;
      },
    };
    await handler(event);
    if (!prevented) await destroyWindow();
  });
}

export function closeWindow(): Promise<void> {
  return invoke<void>("window.close");
}

export function destroyWindow(): Promise<void> {
  return invoke<void>("window.destroy");
}

// Call from a mousedown on a drag region: the window follows the pointer.
export function startDragging(): Promise<void> {
  return invoke<void>("window.start_dragging");
}

export type WindowEffect = "sidebar" | "underWindowBackground" | "hudWindow" | "popover";

// The macOS window material; elsewhere there is nothing to show through, so the host ignores it.
export function setEffects(effects: { effects: WindowEffect[]; state?: "active" | "inactive" | "followsWindowActiveState" }): Promise<void> {
  return invoke<void>("window.set_effects", effects);
}

// Asks for the user's attention (the urgency hint) while the window is not the active one.
export function requestAttention(requested: boolean): Promise<void> {
  return invoke<void>("window.request_attention", { requested });
}

export const ACTIVE_CHANGED_EVENT = "window-active-changed";

/** Whether the window is the active one, the one the user is typing into. */
export function isActive(): Promise<boolean> {
  return invoke<boolean>("window.is_active");
}

export function onActiveChanged(handler: (active: boolean) => void): Promise<UnlistenFn> {
  return listen<{ active: boolean }>(ACTIVE_CHANGED_EVENT, (event) => handler(event.payload.active));
}
