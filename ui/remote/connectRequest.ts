import { useSyncExternalStore } from "react";

// The host whose ssh prompt the session pane shows, asked for from a
// workspace's menu or an agent whose host is out of reach.
let requested: string | null = null;
const listeners = new Set<() => void>();

function set(host: string | null) {
  requested = host;
  for (const listener of [...listeners]) listener();
}

export function requestConnect(host: string): void {
  set(host);
}

export function endConnect(): void {
  set(null);
}

export function useConnectRequest(): string | null {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => requested,
  );
}
