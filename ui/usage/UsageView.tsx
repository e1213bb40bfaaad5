import { useMemo } from "react";
import { Dialog, DialogContent, DialogTitle } from "../components/dialog";
import { DailyChart } from "./DailyChart";
import { formatDollars, formatTokens, localToday, summarize, type UsageRow } from "./usage";
import { useUsage } from "./UsageProvider";

function costText(row: UsageRow): string {
  if (row.cost.unpriced.length > 0 && row.cost.dollars === 0) return "No price";
  return formatDollars(row.cost.dollars) + (row.cost.unpriced.length > 0 ? "+" : "");
}

function UsageTable({ title, rows }: { title: string; rows: UsageRow[] }) {
  return (
    <section aria-label={title} className="flex flex-col gap-2">
      <h4 className="text-[13px] font-medium">{title}</h4>
      {rows.length === 0 ? (
        <p className="text-xs text-muted-foreground italic">Nothing used yet</p>
      ) : (
        <table className="w-full table-fixed text-[12px] tabular-nums">
          <colgroup>
            <col className="w-[36%]" />
            <col span={5} />
          </colgroup>
          <thead>
            <tr className="border-b text-left text-[11px] text-muted-foreground">
              <th className="py-1 pr-2 font-normal">Name</th>
              <th className="px-2 py-1 text-right font-normal">Input</th>
              <th className="px-2 py-1 text-right font-normal">Output</th>
              <th className="px-2 py-1 text-right font-normal">Cache write</th>
              <th className="px-2 py-1 text-right font-normal">Cache read</th>
              <th className="py-1 pl-2 text-right font-normal">Cost</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => (
              <tr key={row.key} data-usage-row={row.key} className="border-b border-border/60 last:border-0">
                <td className="max-w-64 truncate py-1.5 pr-2" title={row.label}>
                  {row.label}
                </td>
                <td className="px-2 py-1.5 text-right">{formatTokens(row.tokens.input)}</td>
                <td className="px-2 py-1.5 text-right">{formatTokens(row.tokens.output)}</td>
                <td className="px-2 py-1.5 text-right">{formatTokens(row.tokens.cacheWrite)}</td>
                <td className="px-2 py-1.5 text-right">{formatTokens(row.tokens.cacheRead)}</td>
                <td
                  className="py-1.5 pl-2 text-right font-medium"
                  data-cost
                  title={row.cost.unpriced.length > 0 ? `No price for ${row.cost.unpriced.join(", ")}` : undefined}
                >
                  {costText(row)}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}

function Figure({ label, value }: { label: string; value: string }) {
  return (
    <div className="flex flex-col gap-0.5 rounded-lg border px-3 py-2">
      <span className="text-[11px] text-muted-foreground">{label}</span>
      <span className="text-base font-semibold tabular-nums" data-figure={label}>
        {value}
      </span>
    </div>
  );
}

/** Totals by day, workspace, task and program, with the cost of each of the last 30 days. */
export function UsageView() {
  const { agents, usages, prices } = useUsage();
  const summary = useMemo(() => summarize(agents, usages, prices, localToday()), [agents, usages, prices]);
  const last30 = summary.byDay.reduce((sum, day) => sum + day.dollars, 0);
  const { total } = summary;
  return (
    <div className="flex flex-col gap-6" data-usage-view>
      <div className="grid grid-cols-4 gap-3">
        <Figure label="Total cost" value={costText(total)} />
        <Figure label="Last 30 days" value={formatDollars(last30)} />
        <Figure label="Input + output" value={formatTokens(total.tokens.input + total.tokens.output)} />
        <Figure label="Cache read + write" value={formatTokens(total.tokens.cacheRead + total.tokens.cacheWrite)} />
      </div>
      {total.cost.unpriced.length > 0 && (
        <p className="-mt-3 text-xs text-muted-foreground">
          No price for {total.cost.unpriced.join(", ")}: their tokens are counted but not in the cost. Add a price in Settings → Prices.
        </p>
      )}
      <section aria-label="Cost per day" className="flex flex-col gap-2">
        <h4 className="text-[13px] font-medium">Cost per day, last 30 days</h4>
        <DailyChart days={summary.byDay} />
      </section>
      <UsageTable title="By workspace" rows={summary.byWorkspace} />
      <UsageTable title="By task" rows={summary.byTask} />
      <UsageTable title="By program" rows={summary.byProgram} />
      <p className="text-[11px] text-muted-foreground">
        Read from the agent programs' own files; prices as listed on {prices.takenOn}. Requests the programs do not write down (titles,
        summaries) are not counted.
      </p>
    </div>
  );
}

export default function UsageDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent size="large" aria-describedby={undefined}>
        <header className="flex h-12 shrink-0 items-center border-b px-5">
          <DialogTitle>Usage</DialogTitle>
        </header>
        <div className="min-h-0 flex-1 overflow-y-auto p-6">{open && <UsageView />}</div>
      </DialogContent>
    </Dialog>
  );
}
