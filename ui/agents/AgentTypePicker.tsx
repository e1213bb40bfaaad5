import { LoaderCircle } from "lucide-react";
import { RadioGroup } from "radix-ui";
import type { AgentAvailability, AvailabilityMap } from "./agentAvailability";
import { AgentTypeBadge } from "./AgentTypeBadge";
import { AGENT_TYPES, agentTypeRegistry, type AgentType } from "./agentTypeRegistry";

export interface AgentTypePickerProps {
  value: AgentType;
  onChange: (type: AgentType) => void;
  availability?: AvailabilityMap;
}

/** One row per agent type; types whose program is missing or still being looked for cannot be chosen. */
export function AgentTypePicker({ value, onChange, availability }: AgentTypePickerProps) {
  return (
    <RadioGroup.Root
      className="flex flex-col gap-2"
      value={value}
      onValueChange={(next) => onChange(next as AgentType)}
      aria-label="Agent type"
    >
      {AGENT_TYPES.map((type) => {
        const state: AgentAvailability = availability?.[type] ?? "available";
        const disabled = state === "unavailable" || state === "checking";
        const { displayName, description } = agentTypeRegistry[type].ui;
        const id = `agent-type-${type}`;
        return (
          <label
            key={type}
            htmlFor={id}
            data-state={type === value ? "checked" : "unchecked"}
            className={[
              "flex items-center gap-3 rounded-md border px-3 py-2.5 transition-colors",
              type === value ? "border-primary bg-primary/5" : "border-border",
              disabled ? "cursor-not-allowed opacity-50" : "cursor-pointer hover:bg-muted/50",
            ].join(" ")}
          >
            <RadioGroup.Item
              id={id}
              value={type}
              disabled={disabled}
              className="flex size-4 shrink-0 items-center justify-center rounded-full border border-input outline-none focus-visible:ring-2 focus-visible:ring-ring/50 disabled:cursor-not-allowed data-[state=checked]:border-primary"
            >
              <RadioGroup.Indicator className="size-2 rounded-full bg-primary" />
            </RadioGroup.Item>
            <AgentTypeBadge type={type} />
            <span className="flex min-w-0 flex-1 flex-col">
              <span className="text-sm font-medium">{displayName}</span>
              <span className="text-xs text-muted-foreground">{state === "unavailable" ? "Not installed" : description}</span>
            </span>
            {state === "checking" && (
              <LoaderCircle aria-label="Checking" className="size-3.5 shrink-0 animate-spin text-muted-foreground" />
            )}
          </label>
        );
      })}
    </RadioGroup.Root>
  );
}
