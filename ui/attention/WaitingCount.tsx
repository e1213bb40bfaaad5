import { cn } from "../components/cn";

/** In the waiting dot's colour: a small count of the agents waiting for input; nothing at 0. */
export function WaitingCount({ count, className }: { count: number; className?: string }) {
  if (count === 0) return null;
  return (
    <span
      aria-label={`${count} waiting`}
      title={`${count} waiting for input`}
      data-waiting-count={count}
      className={cn(
        "min-w-[18px] shrink-0 rounded-full bg-purple-500 px-1.5 text-center text-[11px] leading-[18px] font-semibold text-white tabular-nums",
        className,
      )}
    >
      {count}
    </span>
  );
}
