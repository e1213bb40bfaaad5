import type { ComponentProps } from "react";
import { cn } from "./cn";

const variants = {
  default: "bg-primary text-primary-foreground shadow-xs hover:bg-primary/90",
  outline: "border bg-background shadow-xs hover:bg-muted dark:border-input dark:bg-input/30 dark:hover:bg-input/50",
  ghost: "hover:bg-muted",
  subtle: "text-muted-foreground hover:bg-muted hover:text-foreground",
  // An icon button whose action ends something.
  destructive: "text-destructive hover:bg-destructive/10",
  link: "text-primary underline-offset-4 hover:underline",
  // Over the terminal, which stays dark in both themes.
  terminal: "border border-neutral-700 text-neutral-200 hover:bg-neutral-800",
  // Over the macOS window material, whose colours follow the system appearance.
  vibrancy: "vibrancy-text-muted vibrancy-bg-hover",
} as const;

const sizes = {
  default: "h-8 gap-2 px-3 text-[13px]",
  sm: "h-7 gap-1.5 px-2.5 text-xs",
  // Full-width, left-aligned, lined up with list rows.
  row: "h-8 w-full justify-start gap-2.5 px-2 text-[13px] font-normal",
  icon: "size-8",
  "icon-sm": "size-7",
} as const;

export type ButtonProps = ComponentProps<"button"> & {
  variant?: keyof typeof variants;
  size?: keyof typeof sizes;
};

export function Button({ variant = "default", size = "default", className, type = "button", ...props }: ButtonProps) {
  return (
    <button
      type={type}
      className={cn(
        "inline-flex shrink-0 items-center justify-center rounded-md font-medium whitespace-nowrap transition-colors outline-none",
        "focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:pointer-events-none disabled:opacity-50",
        "[&_svg]:pointer-events-none [&_svg]:shrink-0 [&_svg:not([class*='size-'])]:size-4",
        variants[variant],
        sizes[size],
        className,
      )}
      {...props}
    />
  );
}
