import type { Account } from "jazz-tools";

// Writes reach local storage in the background, a few database transactions
// per record. Quitting waits for them, but never longer than this.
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
