import { cn } from "../components/cn";

// The workspace's initials in a circle of the primary colour.
export function WorkspaceInitials({ initials, size, className }: { initials: string; size: 32 | 36; className?: string }) {
  return (
    <span
      aria-hidden
      className={cn(
        "inline-flex shrink-0 items-center justify-center rounded-full bg-primary font-semibold text-primary-foreground",
        size === 32 ? "size-8 text-[11px]" : "size-9 text-xs",
        className,
      )}
    >
      {initials}
    </span>
  );
}
