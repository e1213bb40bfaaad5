import type { AgentStatus } from "../detection/types";

const DOT_COLORS: Record<AgentStatus, string> = {
  idle: "oklch(72.3% 0.219 149.579)",
  busy: "oklch(62.3% 0.214 259.815)",
  waiting_input: "oklch(62.7% 0.265 303.9)",
  terminated: "oklch(63.7% 0.237 25.331)",
  unreachable: "oklch(70.5% 0.015 286.067)",
};

export const STATUS_LABELS: Record<AgentStatus, string> = {
  idle: "Idle",
  busy: "Busy",
  waiting_input: "Waiting for input",
  terminated: "Terminated",
  unreachable: "Host unreachable",
};

export function AgentStatusDot({ status }: { status: AgentStatus }) {
  return (
    <span
      role="img"
      aria-label={STATUS_LABELS[status]}
      title={STATUS_LABELS[status]}
      // animate-pulse: opacity down to 50% mid-cycle, 2 s, cubic-bezier(0.4, 0, 0.6, 1), forever.
      className={`inline-block size-1.5 shrink-0 rounded-full${status === "waiting_input" ? " animate-pulse" : ""}`}
      // A ring rather than a dot: nothing is known of the agent, only of its host.
      style={
        status === "unreachable"
          ? { border: `1.5px solid ${DOT_COLORS[status]}` }
          : { backgroundColor: DOT_COLORS[status] }
      }
    />
  );
}
