const MINUTE_MS = 60_000;
const HOUR_MS = 3_600_000;
const DAY_MS = 86_400_000;

/** How long ago a time in milliseconds since the epoch was, in its largest whole unit. */
export function formatTimeAgo(timeMs: number, now = Date.now()): string {
  const elapsed = now - timeMs;
  const days = Math.floor(elapsed / DAY_MS);
  if (days > 0) return `${days}d ago`;
  const hours = Math.floor(elapsed / HOUR_MS);
  if (hours > 0) return `${hours}h ago`;
  const minutes = Math.floor(elapsed / MINUTE_MS);
  if (minutes > 0) return `${minutes}m ago`;
  // Also a time in the future, as a clock set back can give.
  return "just now";
}
