import { useEffect, useMemo } from "react";
import { useRecordTree } from "../model/queries";
import { useTerminalStatusContext } from "../status/TerminalStatusProvider";
import { NOTHING_WATCHED, watchedAgents, type Watched } from "./watchedAgents";

/**
 * Follows every watched agent with the status poll, whether or not its row
 * is on screen, and hands the watched set up whenever the store changes.
 */
export function AgentWatcher({ onChange }: { onChange: (watched: Watched) => void }) {
  const account = useRecordTree();
  const watched = useMemo(() => (account.$isLoaded ? watchedAgents(account) : null), [account]);
  const { followInBackground } = useTerminalStatusContext();

  useEffect(() => {
    if (!watched) return;
    onChange(watched);
    followInBackground(watched);
  }, [watched, onChange, followInBackground]);
  useEffect(() => () => followInBackground(NOTHING_WATCHED), [followInBackground]);

  return null;
}
