// Desktop notifications. One per id: showing again replaces it. Without a
// notification service nothing is shown and nothing fails.
import { listen, type UnlistenFn } from "./events";
import { invoke } from "./invoke";

export const NOTIFICATION_ACTIVATED_EVENT = "notification-activated";

/** False when the desktop has no session bus to show it on. */
export function showNotification(notification: { id: string; title: string; body: string }): Promise<boolean> {
  return invoke<boolean>("notification.show", notification);
}

export function withdrawNotification(id: string): Promise<void> {
  return invoke<void>("notification.withdraw", { id });
}

/** The user activated the notification of that id; the host has raised the window. */
export function onNotificationActivated(handler: (id: string) => void): Promise<UnlistenFn> {
  return listen<{ id: string }>(NOTIFICATION_ACTIVATED_EVENT, (event) => handler(event.payload.id));
}
