import { useCallback, useRef } from "react";
import { listen } from "../platform/events";
import { useHostSubscription } from "../base/useHostSubscription";

export const ABOUT_REQUESTED_EVENT = "menu-about-requested";

/** Calls `onRequest` whenever the application menu's about item is chosen. */
export function useAboutRequests(onRequest: () => void): void {
  const latest = useRef(onRequest);
  latest.current = onRequest;
  const subscribe = useCallback(() => listen(ABOUT_REQUESTED_EVENT, () => latest.current()), []);
  useHostSubscription(subscribe, "the about item");
}
