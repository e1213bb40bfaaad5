import { useCallback, useEffect, useState } from "react";

function read(key: string, fallback: boolean): boolean {
  const stored = localStorage.getItem(key);
  return stored === null ? fallback : stored === "true";
}

/** A setting kept in local storage as "true" or "false"; every holder follows a change at once. */
export function useStoredSwitch(key: string, fallback: boolean): [boolean, (value: boolean) => void] {
  const [value, setState] = useState(() => read(key, fallback));

  useEffect(() => {
    const follow = (event: StorageEvent) => {
      if (event.key === key) setState(read(key, fallback));
    };
    window.addEventListener("storage", follow);
    return () => window.removeEventListener("storage", follow);
  }, [key, fallback]);

  const set = useCallback(
    (next: boolean) => {
      const stored = String(next);
      localStorage.setItem(key, stored);
      // The web view tells only other windows of a change; holders in this one
      // hear it from this event.
      window.dispatchEvent(new StorageEvent("storage", { key, newValue: stored }));
    },
    [key],
  );

  return [value, set];
}
