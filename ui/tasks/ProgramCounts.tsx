import { MinusIcon, PlusIcon } from "lucide-react";
import type { AvailabilityMap } from "../agents/agentAvailability";
import { AgentTypeBadge } from "../agents/AgentTypeBadge";
import { AGENT_TYPES, agentTypeRegistry, type AgentType } from "../agents/agentTypeRegistry";
import { MAX_PANES } from "../base/splitView";
import { cn } from "../components/cn";

export type ProgramCounts = Readonly<Record<AgentType, number>>;

export const totalOf = (counts: ProgramCounts) => AGENT_TYPES.reduce((sum, type) => sum + counts[type], 0);

/** One count of the given type, none of the others. */
export const justOne = (type: AgentType): ProgramCounts =>
  Object.fromEntries(AGENT_TYPES.map((each) => [each, each === type ? 1 : 0])) as ProgramCounts;

/** The types in order, each as often as counted. */
export const typesOf = (counts: ProgramCounts): AgentType[] => AGENT_TYPES.flatMap((type) => Array<AgentType>(counts[type]).fill(type));

interface ProgramCountsFieldProps {
  counts: ProgramCounts;
  onChange: (counts: ProgramCounts) => void;
  availability?: AvailabilityMap;
}

/**
 * How many tasks of one name to start with each program, each in a worktree
 * of its own, to compare side by side: as many as the split view shows.
 */
export function ProgramCountsField({ counts, onChange, availability }: ProgramCountsFieldProps) {
  const total = totalOf(counts);
  return (
    <div role="group" aria-label="Programs" className="flex flex-col gap-2">
      {AGENT_TYPES.map((type) => {
        const state = availability?.[type] ?? "available";
        const usable = state !== "unavailable" && state !== "checking";
        const count = counts[type];
        const set = (next: number) => onChange({ ...counts, [type]: next });
        const { displayName, description } = agentTypeRegistry[type].ui;
        return (
          <div
            key={type}
            data-program={type}
            className={cn(
              "flex items-center gap-3 rounded-md border px-3 py-2 transition-colors",
              count > 0 ? "border-primary bg-primary/5" : "border-border",
              !usable && "opacity-50",
            )}
          >
            <AgentTypeBadge type={type} />
            <span className="flex min-w-0 flex-1 flex-col">
              <span className="text-sm font-medium">{displayName}</span>
              <span className="text-xs text-muted-foreground">{state === "unavailable" ? "Not installed" : description}</span>
            </span>
            <span className="flex shrink-0 items-center gap-1">
              <StepButton label={`One ${displayName} fewer`} disabled={count === 0 || total === 1} onClick={() => set(count - 1)}>
                <MinusIcon />
              </StepButton>
              <span aria-label={`${displayName} tasks`} className="w-4 text-center text-sm tabular-nums">
                {count}
              </span>
              <StepButton label={`One ${displayName} more`} disabled={!usable || total >= MAX_PANES} onClick={() => set(count + 1)}>
                <PlusIcon />
              </StepButton>
            </span>
          </div>
        );
      })}
    </div>
  );
}

function StepButton({ label, disabled, onClick, children }: { label: string; disabled: boolean; onClick: () => void; children: React.ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      disabled={disabled}
      onClick={onClick}
      className={cn(
        "flex size-6 items-center justify-center rounded-md border text-muted-foreground outline-none transition-colors",
        "hover:bg-muted hover:text-foreground focus-visible:ring-[3px] focus-visible:ring-ring/50",
        "disabled:pointer-events-none disabled:opacity-40 [&_svg]:size-3.5",
      )}
    >
      {children}
    </button>
  );
}
