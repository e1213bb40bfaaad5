import { useStoredSwitch } from "./storedSwitch";

export interface NotificationSettings {
  needsInput: boolean;
  setNeedsInput: (on: boolean) => void;
  longTurn: boolean;
  setLongTurn: (on: boolean) => void;
}

/** Which desktop notifications the user wants: an agent that needs input (on at first), a long turn's end (off). */
export function useNotificationSettings(): NotificationSettings {
  const [needsInput, setNeedsInput] = useStoredSwitch("notify-needs-input", true);
  const [longTurn, setLongTurn] = useStoredSwitch("notify-long-turn", false);
  return { needsInput, setNeedsInput, longTurn, setLongTurn };
}
