import { useCallback, useEffect, useState } from "react";

const STORAGE_KEY = "advanced-settings-enabled";

const readEnabled = () => localStorage.getItem(STORAGE_KEY) === "true";

export interface AdvancedSettings {
  enabled: boolean;
  setEnabled: (enabled: boolean) => void;
}

/** The switch that shows the Advanced section; every holder follows a change at once. */
export function useAdvancedSettings(): AdvancedSettings {
  const [enabled, setState] = useState(readEnabled);

  useEffect(() => {
    const follow = (event: StorageEvent) => {
      if (event.key === STORAGE_KEY) setState(readEnabled());
    };
    window.addEventListener("storage", follow);
    return () => window.removeEventListener("storage", follow);
  }, []);

  const setEnabled = useCallback((value: boolean) => {
    const stored = String(value);
    localStorage.setItem(STORAGE_KEY, stored);
    // The web view tells only other windows of a change; holders in this one
    // hear it from this event.
    window.dispatchEvent(new StorageEvent("storage", { key: STORAGE_KEY, newValue: stored }));
  }, []);

  return { enabled, setEnabled };
}
