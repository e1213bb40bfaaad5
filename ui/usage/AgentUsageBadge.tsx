import { cn } from "../components/cn";
import { Tooltip } from "../components/tooltip";
import type { PriceTable } from "./prices";
import { contextFill, costOf, formatDollars, formatTokens, type AgentUsage, type ContextFill } from "./usage";
import { useUsage } from "./UsageProvider";

/** Past this share of the window the bar turns amber: the agent is about to forget. */
export const CONTEXT_WARNING = 0.8;

export function ContextBar({ fill }: { fill: ContextFill }) {
  const percent = Math.round(fill.ratio * 100);
  const warning = fill.ratio > CONTEXT_WARNING;
  return (
    <span
      role="meter"
      aria-label="Context used"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.min(percent, 100)}
      data-warning={warning || undefined}
      className="flex items-center gap-1.5"
    >
      <span className="h-1.5 w-14 overflow-hidden rounded-full bg-muted-foreground/20">
        <span
          className={cn("block h-full rounded-full", warning ? "bg-amber-500" : "bg-primary/70")}
          style={{ width: `${Math.min(percent, 100)}%` }}
        />
      </span>
      <span className={cn("text-[11px] tabular-nums", warning ? "text-amber-600 dark:text-amber-400" : "text-muted-foreground")}>
        {percent}%
      </span>
    </span>
  );
}

/** The figures of one agent, as its tooltip and the Usage view list them. */
export function UsageFigures({ usage, prices }: { usage: AgentUsage; prices: PriceTable }) {
  const cost = costOf(usage.entries, prices);
  const fill = contextFill(usage, prices);
  const models = [...new Set(usage.entries.map((entry) => entry.model))];
  const rows: [string, string][] = [
    ["Cost", formatDollars(cost.dollars)],
    ["Input", usage.total.input.toLocaleString("en-US")],
    ["Output", usage.total.output.toLocaleString("en-US")],
    ["Cache write", usage.total.cacheWrite.toLocaleString("en-US")],
    ["Cache read", usage.total.cacheRead.toLocaleString("en-US")],
    ["Turns", String(usage.turns)],
    ["Context", fill ? `${formatTokens(fill.tokens)} of ${formatTokens(fill.window)}` : usage.contextTokens !== null ? `${formatTokens(usage.contextTokens)} of an unknown window` : "—"],
    [models.length > 1 ? "Models" : "Model", models.join(", ") || "—"],
  ];
  return (
    <div data-usage-figures className="flex flex-col gap-1">
      <dl className="grid grid-cols-[auto_auto] gap-x-4 gap-y-0.5">
        {rows.map(([label, value]) => (
          <div key={label} className="contents">
            <dt className="text-muted-foreground">{label}</dt>
            <dd className="text-right tabular-nums" data-figure={label}>
              {value}
            </dd>
          </div>
        ))}
      </dl>
      {cost.unpriced.length > 0 && <p className="text-muted-foreground">No price for {cost.unpriced.join(", ")}: its tokens are not in the cost.</p>}
      {(usage.skippedLines > 0 || usage.unreadableFiles > 0) && (
        <p className="text-muted-foreground">
          {usage.skippedLines > 0 && `${usage.skippedLines} unreadable line${usage.skippedLines === 1 ? "" : "s"} skipped. `}
          {usage.unreadableFiles > 0 && `${usage.unreadableFiles} file${usage.unreadableFiles === 1 ? "" : "s"} could not be read now.`}
        </p>
      )}
    </div>
  );
}

/** The agent's cost and context fill, for the session pane's header. */
export function AgentUsageBadge({ agentId }: { agentId: string }) {
  const { usages, prices } = useUsage();
  const usage = usages.get(agentId);
  if (!usage || usage.files === 0) return null;
  const cost = costOf(usage.entries, prices);
  const fill = contextFill(usage, prices);
  return (
    <Tooltip side="bottom" content={<UsageFigures usage={usage} prices={prices} />}>
      <span data-agent-usage={agentId} tabIndex={0} className="flex shrink-0 items-center gap-2.5 rounded-md px-1.5 py-1 text-[12px] outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50">
        <span className="font-medium tabular-nums" data-cost>
          {cost.unpriced.length > 0 && cost.dollars === 0 ? "No price" : formatDollars(cost.dollars)}
          {cost.unpriced.length > 0 && cost.dollars > 0 && "+"}
        </span>
        {fill && <ContextBar fill={fill} />}
      </span>
    </Tooltip>
  );
}
