import type { ComponentProps } from "react";
import { Dialog as DialogPrimitive } from "radix-ui";
import { XIcon } from "lucide-react";
import { cn } from "./cn";

// Modal dialogs close by their own buttons, the close cross or Escape — never
// by a click outside. The backdrop moves the window like any drag region.

export const Dialog = DialogPrimitive.Root;

const sizes = {
  // A form: one narrow column.
  default: "grid w-[calc(100%-2rem)] max-w-md gap-5 p-5",
  // A guided flow: at most 60% of the window either way.
  wide: "w-[calc(100%-2rem)] max-w-[60vw] max-h-[60vh] overflow-y-auto px-8 py-10",
  // A dialog with panes of its own: 85% of the window either way.
  large: "flex h-[85vh] w-[85vw] flex-col overflow-hidden",
} as const;

type DialogContentProps = ComponentProps<typeof DialogPrimitive.Content> & {
  size?: keyof typeof sizes;
  // Off only where the dialog must not be left before its own buttons say so.
  showCloseButton?: boolean;
};

export function DialogContent({ className, children, size = "default", showCloseButton = true, ...props }: DialogContentProps) {
  return (
    <DialogPrimitive.Portal>
      <DialogPrimitive.Overlay data-drag-region className="fixed inset-0 z-50 bg-black/40 dark:bg-black/60" />
      <DialogPrimitive.Content
        onPointerDownOutside={(event) => event.preventDefault()}
        onInteractOutside={(event) => event.preventDefault()}
        className={cn(
          "fixed top-1/2 left-1/2 z-50 -translate-x-1/2 -translate-y-1/2",
          "rounded-xl border bg-popover text-popover-foreground shadow-xl outline-none",
          sizes[size],
          className,
        )}
        {...props}
      >
        {children}
        {showCloseButton && (
          <DialogPrimitive.Close
            aria-label="Close"
            className="absolute top-3.5 right-3.5 inline-flex size-6 items-center justify-center rounded-md text-muted-foreground outline-none transition-colors hover:bg-accent/60 hover:text-foreground focus-visible:ring-[3px] focus-visible:ring-ring/50"
          >
            <XIcon className="size-4" />
          </DialogPrimitive.Close>
        )}
      </DialogPrimitive.Content>
    </DialogPrimitive.Portal>
  );
}

export function DialogHeader({ className, ...props }: ComponentProps<"div">) {
  return <div className={cn("flex flex-col gap-1.5 pr-6", className)} {...props} />;
}

export function DialogFooter({ className, ...props }: ComponentProps<"div">) {
  return <div className={cn("flex justify-end gap-2", className)} {...props} />;
}

export function DialogTitle({ className, ...props }: ComponentProps<typeof DialogPrimitive.Title>) {
  return <DialogPrimitive.Title className={cn("font-heading text-base leading-none font-semibold", className)} {...props} />;
}

export function DialogDescription({ className, ...props }: ComponentProps<typeof DialogPrimitive.Description>) {
  return <DialogPrimitive.Description className={cn("text-xs leading-relaxed text-muted-foreground", className)} {...props} />;
}
