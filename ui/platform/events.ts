// Application events. The host delivers an event by calling the dispatcher
// below; `emit` goes through the host so every listener, wherever it is,
// hears it the same way. The host is told which events have listeners so it
// knows, for instance, whether a close request has anyone to ask.
import { invoke } from "./invoke";

export interface AppEvent<T> {
  event: string;
  payload: T;
}

export type EventHandler<T> = (event: AppEvent<T>) => void;
export type UnlistenFn = () => void;

declare global {
  interface Window {
    __kestrumEvent?: (event: string, payload: unknown) => void;
  }
}

const handlers = new Map<string, Set<EventHandler<unknown>>>();

window.__kestrumEvent = (event, payload) => {
  for (const handler of [...(handlers.get(event) ?? [])]) {
    try {
      handler({ event, payload });
    } catch (error) {
      console.error(`[Events] Listener for ${event} failed:`, error);
    }
  }
};

export async function listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const entry = handler as EventHandler<unknown>;
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  set.add(entry);
  try {
    await invoke("event.listen", { event });
  } catch (error) {
    set.delete(entry);
    throw error;
  }
  return () => {
    if (!set.delete(entry)) return;
    invoke("event.unlisten", { event }).catch((error) => console.error("[Events] Failed to unlisten:", error));
  };
}

export function emit(event: string, payload: unknown = null): Promise<void> {
  return invoke<void>("event.emit", { event, payload });
}
