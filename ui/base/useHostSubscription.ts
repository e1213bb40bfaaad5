import { useEffect } from "react";

/**
 * Holds a host listener while the component is there. `subscribe` should keep
 * one identity: a new one listens afresh. The listener is dropped even when
 * the host answers after the component went.
 */
export function useHostSubscription(subscribe: () => Promise<() => void>, what: string): void {
  useEffect(() => {
    let active = true;
    let stop: (() => void) | undefined;
    subscribe().then(
      (unlisten) => (active ? (stop = unlisten) : unlisten()),
      (error: unknown) => console.error(`Failed to listen for ${what}:`, error),
    );
    return () => {
      active = false;
      stop?.();
    };
  }, [subscribe, what]);
}
