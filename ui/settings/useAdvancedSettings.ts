import { useStoredSwitch } from "./storedSwitch";

export interface AdvancedSettings {
  enabled: boolean;
  setEnabled: (enabled: boolean) => void;
}

/** The switch that shows the Advanced section. */
export function useAdvancedSettings(): AdvancedSettings {
  const [enabled, setEnabled] = useStoredSwitch("advanced-settings-enabled", false);
  return { enabled, setEnabled };
}
