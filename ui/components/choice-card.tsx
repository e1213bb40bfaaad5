import type { ReactNode } from "react";
import { RadioGroup } from "radix-ui";
import { cn } from "./cn";

interface ChoiceCardProps {
  id: string;
  value: string;
  checked: boolean;
  disabled?: boolean;
  icon: ReactNode;
  title: string;
  description: string;
  /** Shown at the row's end, such as a check still running. */
  trailing?: ReactNode;
}

/** One bordered row of a radio group in the task and agent dialogs: its button, icon, title and description. */
export function ChoiceCard({ id, value, checked, disabled = false, icon, title, description, trailing }: ChoiceCardProps) {
  return (
    <label
      htmlFor={id}
      data-state={checked ? "checked" : "unchecked"}
      className={cn(
        "flex items-center gap-3 rounded-md border px-3 py-2.5 transition-colors",
        checked ? "border-primary bg-primary/5" : "border-border",
        disabled ? "cursor-not-allowed opacity-50" : "cursor-pointer hover:bg-muted/50",
      )}
    >
      <RadioGroup.Item
        id={id}
        value={value}
        disabled={disabled}
        className="flex size-4 shrink-0 items-center justify-center rounded-full border border-input outline-none focus-visible:ring-2 focus-visible:ring-ring/50 disabled:cursor-not-allowed data-[state=checked]:border-primary"
      >
        <RadioGroup.Indicator className="size-2 rounded-full bg-primary" />
      </RadioGroup.Item>
      {icon}
      <span className="flex min-w-0 flex-1 flex-col">
        <span className="text-sm font-medium">{title}</span>
        <span className="text-xs text-muted-foreground">{description}</span>
      </span>
      {trailing}
    </label>
  );
}
