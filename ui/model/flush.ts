import { useEffect, useRef } from "react";
import type { Account } from "jazz-tools";
import { onCloseRequested } from "../platform/window";
import { useAccountRecord } from "./queries";

// Writes reach local storage in the background, a few database transactions
// per record. Closing waits for them, but never longer than this.
const FLUSH_LIMIT_MS = 5_000;

/** Resolves once every change made so far is in local storage (or the limit has passed). */
export async function flushStore(account: Account): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<void>((resolve) => (timer = setTimeout(resolve, FLUSH_LIMIT_MS)));
  try {
    await Promise.race([account.$jazz.waitForAllCoValuesSync(), limit]);
  } catch (error) {
    console.error("Failed to store the last changes:", error);
  } finally {
    clearTimeout(timer);
  }
}

/** Holds a close request of the window until the store has written everything. */
export function useFlushStoreOnClose(): void {
  const account = useAccountRecord();
  const latest = useRef<Account | null>(null);
  latest.current = account.$isLoaded ? account : null;
  const loaded = account.$isLoaded;

  useEffect(() => {
    if (!loaded) return;
    let active = true;
    let unlisten: (() => void) | undefined;
    onCloseRequested(async () => {
      if (latest.current) await flushStore(latest.current);
    }).then(
      (stop) => (active ? (unlisten = stop) : stop()),
      (error: unknown) => console.error("Failed to listen for the window closing:", error),
    );
    return () => {
      active = false;
      unlisten?.();
    };
  }, [loaded]);
}
