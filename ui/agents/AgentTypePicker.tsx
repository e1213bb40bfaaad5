import { LoaderCircle } from "lucide-react";
import { RadioGroup } from "radix-ui";
import { ChoiceCard } from "../components/choice-card";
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
        return (
          <ChoiceCard
            key={type}
            id={`agent-type-${type}`}
            value={type}
            checked={type === value}
            disabled={disabled}
            icon={<AgentTypeBadge type={type} />}
            title={displayName}
            description={state === "unavailable" ? "Not installed" : description}
            trailing={
              state === "checking" && <LoaderCircle aria-label="Checking" className="size-3.5 shrink-0 animate-spin text-muted-foreground" />
            }
          />
        );
      })}
    </RadioGroup.Root>
  );
}
