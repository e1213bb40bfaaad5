import { getAgentTypeDefinition } from "./agentTypeRegistry";

const UNKNOWN_TYPE_ICON = { letter: "?", color: "oklch(55.1% 0.027 264.364)" };

const SIZES = {
  md: { box: 20, text: 11 },
  sm: { box: 16, text: 9 },
};

export function AgentTypeBadge({ type, size = "md" }: { type: string; size?: "md" | "sm" }) {
  const icon = getAgentTypeDefinition(type)?.ui.icon ?? UNKNOWN_TYPE_ICON;
  const { box, text } = SIZES[size];
  return (
    <span
      aria-hidden
      className="inline-flex shrink-0 select-none items-center justify-center rounded font-semibold leading-none text-white"
      style={{ width: box, height: box, fontSize: text, backgroundColor: icon.color }}
    >
      {icon.letter}
    </span>
  );
}
