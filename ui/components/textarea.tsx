import type { ComponentProps } from "react";
import { cn } from "./cn";

export function Textarea({ className, ...props }: ComponentProps<"textarea">) {
  return (
    <textarea
      spellCheck={false}
      autoComplete="off"
      className={cn(
        "min-h-16 w-full min-w-0 resize-y rounded-md border border-input bg-transparent px-2.5 py-1.5 text-[13px] shadow-xs outline-none",
        "transition-[color,box-shadow] placeholder:text-muted-foreground dark:bg-input/30",
        "focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50",
        "read-only:bg-muted/50 dark:read-only:bg-input/20",
        className,
      )}
      {...props}
    />
  );
}
