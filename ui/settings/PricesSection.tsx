import { useState } from "react";
import { PlusIcon, Trash2Icon } from "lucide-react";
import { Button } from "../components/button";
import { Input } from "../components/input";
import { LIST_PRICES, readPrice, type ModelPrice, type PriceTable } from "../usage/prices";
import { useUsage } from "../usage/UsageProvider";
import { SettingsGroup, SettingsSection } from "./SettingsGroup";

const FIELDS = [
  ["input", "Input"],
  ["output", "Output"],
  ["cacheWrite", "Cache write"],
  ["cacheRead", "Cache read"],
] as const;

type Draft = { model: string } & Record<(typeof FIELDS)[number][0], string>;

const draftOf = (price: ModelPrice): Draft => ({
  model: price.model,
  input: String(price.input),
  output: String(price.output),
  cacheWrite: String(price.cacheWrite),
  cacheRead: String(price.cacheRead),
});

/** The table the drafts make, or the first thing wrong with them. */
function tableOf(drafts: Draft[], base: PriceTable): PriceTable | string {
  const prices: ModelPrice[] = [];
  const seen = new Set<string>();
  for (const draft of drafts) {
    const model = draft.model.trim();
    if (!model) return "Every row needs a model id";
    if (seen.has(model)) return `${model} is listed twice`;
    seen.add(model);
    const price: ModelPrice = { model, input: 0, output: 0, cacheWrite: 0, cacheRead: 0 };
    for (const [field, label] of FIELDS) {
      const value = readPrice(draft[field]);
      if (typeof value === "string") return `${model}, ${label}: ${value}`;
      price[field] = value;
    }
    const window = base.prices.find((p) => p.model === model)?.contextWindow ?? LIST_PRICES.prices.find((p) => p.model === model)?.contextWindow;
    if (window) price.contextWindow = window;
    prices.push(price);
  }
  return { takenOn: base.takenOn, prices };
}

export function PricesSection() {
  const { prices, setPrices } = useUsage();
  const [drafts, setDrafts] = useState(() => prices.prices.map(draftOf));
  const result = tableOf(drafts, prices);
  const changed = typeof result !== "string" && JSON.stringify(result) !== JSON.stringify(prices);
  const edited = JSON.stringify(prices) !== JSON.stringify(LIST_PRICES);

  const edit = (index: number, field: keyof Draft, value: string) =>
    setDrafts((all) => all.map((draft, i) => (i === index ? { ...draft, [field]: value } : draft)));

  return (
    <SettingsSection title="Prices" description="What model tokens cost, in US dollars per million; costs are computed from the tokens the agents' programs wrote">
      <SettingsGroup
        title="Price per model"
        description={`List prices as published on ${LIST_PRICES.takenOn}${edited ? "; you changed this table" : ""}. A model id also prices the ids it begins (dated versions). A model with no row shows its tokens and no cost.`}
      >
        <table className="w-full table-fixed text-[12px]" aria-label="Prices">
          <colgroup>
            <col className="w-44" />
            <col span={4} />
            <col className="w-9" />
          </colgroup>
          <thead>
            <tr className="text-left text-[11px] text-muted-foreground">
              <th className="pb-1 font-normal">Model</th>
              {FIELDS.map(([field, label]) => (
                <th key={field} className="pb-1 pl-2 font-normal">
                  {label}
                </th>
              ))}
              <th />
            </tr>
          </thead>
          <tbody>
            {drafts.map((draft, index) => (
              <tr key={index} data-price-row={draft.model}>
                <td className="py-0.5">
                  <Input aria-label="Model" value={draft.model} onChange={(event) => edit(index, "model", event.target.value)} className="h-7 font-mono text-[12px]" />
                </td>
                {FIELDS.map(([field, label]) => (
                  <td key={field} className="py-0.5 pl-2">
                    <Input
                      aria-label={`${label} price of ${draft.model}`}
                      inputMode="decimal"
                      value={draft[field]}
                      onChange={(event) => edit(index, field, event.target.value)}
                      aria-invalid={typeof readPrice(draft[field]) === "string" || undefined}
                      className="h-7 text-right tabular-nums aria-invalid:border-destructive"
                    />
                  </td>
                ))}
                <td className="py-0.5 pl-1">
                  <Button variant="subtle" size="icon-sm" aria-label={`Remove ${draft.model}`} onClick={() => setDrafts((all) => all.filter((_, i) => i !== index))}>
                    <Trash2Icon />
                  </Button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        <div className="flex items-center gap-2">
          <Button variant="outline" size="sm" onClick={() => setDrafts((all) => [...all, { model: "", input: "0", output: "0", cacheWrite: "0", cacheRead: "0" }])}>
            <PlusIcon />
            Add Model
          </Button>
          <span className="flex-1 text-xs text-destructive" role="status">
            {typeof result === "string" ? result : ""}
          </span>
          <Button
            variant="outline"
            size="sm"
            disabled={!edited}
            onClick={() => {
              setPrices(null);
              setDrafts(LIST_PRICES.prices.map(draftOf));
            }}
          >
            Restore List Prices
          </Button>
          <Button size="sm" disabled={!changed} onClick={() => typeof result !== "string" && setPrices(result)}>
            Save Prices
          </Button>
        </div>
      </SettingsGroup>
    </SettingsSection>
  );
}
