import { useEffect, useRef } from "react";
import { listen } from "../platform/events";

export const ABOUT_REQUESTED_EVENT = "menu-about-requested";

/** Calls `onRequest` whenever the application menu's about item is chosen. */
export function useAboutRequests(onRequest: () => void): void {
  const latest = useRef(onRequest);
  latest.current = onRequest;

  useEffect(() => {
    let active = true;
    let unlisten: (() => void) | undefined;
    listen(ABOUT_REQUESTED_EVENT, () => latest.current()).then(
      (stop) => (active ? (unlisten = stop) : stop()),
      (error: unknown) => console.error("Failed to listen for the about item:", error),
    );
    return () => {
      active = false;
      unlisten?.();
    };
  }, []);
}
