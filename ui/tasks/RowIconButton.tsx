import type { MouseEvent, ReactNode } from "react";
import { cn } from "../components/cn";

interface RowIconButtonProps {
  label: string;
  onClick: (event: MouseEvent) => void;
  // Shown only while the pointer is over the enclosing row (its "group").
  revealOnHover?: boolean;
  children: ReactNode;
}

/** A small glyph button inside a list row, named by its label and tooltip. */
export function RowIconButton({ label, onClick, revealOnHover = false, children }: RowIconButtonProps) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      onClick={onClick}
      className={cn(
        "inline-flex size-6 shrink-0 items-center justify-center rounded text-muted-foreground outline-none transition-[opacity,color,background-color]",
        "hover:bg-foreground/10 hover:text-foreground focus-visible:ring-[3px] focus-visible:ring-ring/50 [&_svg]:size-3.5",
        revealOnHover && "opacity-0 group-hover:opacity-100 focus-visible:opacity-100",
      )}
    >
      {children}
    </button>
  );
}
