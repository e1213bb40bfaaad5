import type { ComponentType, ReactNode } from "react";

interface EmptyStateProps {
  icon: ComponentType<{ className?: string }>;
  title: string;
  description?: string;
  action?: ReactNode;
  tone?: "muted" | "error";
}

// The centred glyph, title and hint of a pane with nothing to show. It is
// part of the pane's background, so it moves the window.
export function EmptyState({ icon: Icon, title, description, action, tone = "muted" }: EmptyStateProps) {
  return (
    <div data-drag-region className="flex h-full flex-col items-center justify-center gap-3 p-6 text-center">
      <div
        className={
          tone === "error"
            ? "flex size-10 items-center justify-center rounded-full bg-destructive/10 text-destructive"
            : "flex size-10 items-center justify-center rounded-full bg-muted text-muted-foreground"
        }
      >
        <Icon className="size-5" />
      </div>
      <div className="flex flex-col gap-1">
        <p className="font-heading text-sm font-medium">{title}</p>
        {description && <p className="max-w-72 text-xs leading-relaxed text-balance text-muted-foreground">{description}</p>}
      </div>
      {action && <div className="mt-1">{action}</div>}
    </div>
  );
}
