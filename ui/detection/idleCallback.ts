export const IDLE_TIMEOUT_MS = 16;

/**
 * Runs `callback` when the web view is idle, at the latest after 16 ms; on a
 * plain timer where idle callbacks do not exist. Returns the cancel function.
 */
export function runWhenIdle(callback: () => void): () => void {
  if (typeof globalThis.requestIdleCallback === "function") {
    const handle = globalThis.requestIdleCallback(callback, { timeout: IDLE_TIMEOUT_MS });
    return () => globalThis.cancelIdleCallback(handle);
  }
  const handle = setTimeout(callback, IDLE_TIMEOUT_MS);
  return () => clearTimeout(handle);
}
