// What each agent used, as the host read it from its program's own files,
// and the sums the app shows: per agent, task, workspace, program and day.
import { invoke } from "../platform/invoke";
import { addTokens, costAt, NO_TOKENS, priceOf, type PriceTable, type Tokens } from "./prices";

export interface UsageEntry {
  /** The local day, YYYY-MM-DD; empty when the program wrote no time. */
  day: string;
  model: string;
  tokens: Tokens;
  responses: number;
}

export interface AgentUsage {
  total: Tokens;
  responses: number;
  turns: number;
  /** The model of the last response. */
  model: string | null;
  /** What the last response's request and answer held. */
  contextTokens: number | null;
  /** The window the program wrote, if it writes one. */
  contextWindow: number | null;
  entries: UsageEntry[];
  files: number;
  skippedLines: number;
  unreadableFiles: number;
}

export interface UsageQuery {
  agentId: string;
  agentType: string;
  known?: string;
}

export function readUsage(agents: UsageQuery[]): Promise<Record<string, AgentUsage>> {
  return invoke<Record<string, AgentUsage>>("agent_usage", { agents });
}

/** The same for the agents of an ssh host, read there in one run: Claude Code's only. */
export function readRemoteUsage(host: string, agents: UsageQuery[]): Promise<Record<string, AgentUsage>> {
  return invoke<Record<string, AgentUsage>>("remote_agent_usage", { host, agents });
}

/** Dollars, and the models whose tokens had no price and are left out of them. */
export interface Cost {
  dollars: number;
  unpriced: string[];
}

export function costOf(entries: readonly UsageEntry[], table: PriceTable): Cost {
  let dollars = 0;
  const unpriced = new Set<string>();
  for (const entry of entries) {
    const price = priceOf(table, entry.model);
    if (price) dollars += costAt(price, entry.tokens);
    else unpriced.add(entry.model);
  }
  return { dollars, unpriced: [...unpriced].sort() };
}

export interface ContextFill {
  tokens: number;
  window: number;
  /** From 0; past 1 when the window was overrun. */
  ratio: number;
}

/** The last turn's context against its model's window: the program's figure, else the table's. */
export function contextFill(usage: AgentUsage, table: PriceTable): ContextFill | null {
  if (usage.contextTokens === null) return null;
  const window = usage.contextWindow ?? (usage.model ? priceOf(table, usage.model)?.contextWindow : undefined);
  if (!window) return null;
  return { tokens: usage.contextTokens, window, ratio: usage.contextTokens / window };
}

/** Where an agent belongs, for the sums. */
export interface UsageAgent {
  agentId: string;
  agentName: string;
  agentType: string;
  taskId: string;
  taskName: string;
  workspaceId: string;
  workspaceName: string;
}

export interface UsageRow {
  key: string;
  label: string;
  tokens: Tokens;
  cost: Cost;
}

export interface UsageDay {
  day: string;
  tokens: Tokens;
  dollars: number;
}

export interface UsageSummary {
  total: UsageRow;
  byWorkspace: UsageRow[];
  byTask: UsageRow[];
  byProgram: UsageRow[];
  /** The last `days` days up to today, oldest first, each there even when nothing was used. */
  byDay: UsageDay[];
}

const PROGRAMS: Record<string, string> = { "claude-code-cli": "Claude Code", "codex-cli": "Codex" };

/** The local day `offset` days before `today` (YYYY-MM-DD). */
export function dayBefore(today: string, offset: number): string {
  const [year, month, day] = today.split("-").map(Number);
  const date = new Date(year, month - 1, day - offset);
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function localToday(now = new Date()): string {
  return dayBefore(`${now.getFullYear()}-${now.getMonth() + 1}-${now.getDate()}`, 0);
}

class Rows {
  private rows = new Map<string, { label: string; entries: UsageEntry[] }>();
  add(key: string, label: string, entries: readonly UsageEntry[]) {
    const row = this.rows.get(key) ?? { label, entries: [] };
    row.entries.push(...entries);
    this.rows.set(key, row);
  }
  list(table: PriceTable): UsageRow[] {
    return [...this.rows.entries()]
      .map(([key, { label, entries }]) => row(key, label, entries, table))
      .sort((a, b) => b.cost.dollars - a.cost.dollars || a.label.localeCompare(b.label));
  }
}

function row(key: string, label: string, entries: readonly UsageEntry[], table: PriceTable): UsageRow {
  return { key, label, tokens: entries.reduce((sum, entry) => addTokens(sum, entry.tokens), NO_TOKENS), cost: costOf(entries, table) };
}

export function summarize(
  agents: readonly UsageAgent[],
  usages: ReadonlyMap<string, AgentUsage>,
  table: PriceTable,
  today: string,
  days = 30,
): UsageSummary {
  const workspaces = new Rows();
  const tasks = new Rows();
  const programs = new Rows();
  const all: UsageEntry[] = [];
  for (const agent of agents) {
    const usage = usages.get(agent.agentId);
    if (!usage || usage.entries.length === 0) continue;
    all.push(...usage.entries);
    workspaces.add(agent.workspaceId, agent.workspaceName, usage.entries);
    tasks.add(agent.taskId, `${agent.taskName} · ${agent.workspaceName}`, usage.entries);
    programs.add(agent.agentType, PROGRAMS[agent.agentType] ?? agent.agentType, usage.entries);
  }
  const byDay: UsageDay[] = [];
  const index = new Map<string, UsageDay>();
  for (let offset = days - 1; offset >= 0; offset--) {
    const day = { day: dayBefore(today, offset), tokens: NO_TOKENS, dollars: 0 };
    byDay.push(day);
    index.set(day.day, day);
  }
  for (const entry of all) {
    const day = index.get(entry.day);
    if (!day) continue;
    day.tokens = addTokens(day.tokens, entry.tokens);
    day.dollars += costOf([entry], table).dollars;
  }
  return {
    total: row("all", "All agents", all, table),
    byWorkspace: workspaces.list(table),
    byTask: tasks.list(table),
    byProgram: programs.list(table),
    byDay,
  };
}

/** The entries of the given agents, for a task's or a workspace's total. */
export function entriesOf(agentIds: readonly string[], usages: ReadonlyMap<string, AgentUsage>): UsageEntry[] {
  return agentIds.flatMap((id) => usages.get(id)?.entries ?? []);
}

export function formatDollars(dollars: number): string {
  if (dollars === 0) return "$0.00";
  if (dollars < 0.01) return "<$0.01";
  return `$${dollars.toLocaleString("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 })}`;
}

export function formatTokens(count: number): string {
  if (count < 1000) return String(count);
  if (count < 1_000_000) return `${(count / 1000).toFixed(count < 10_000 ? 1 : 0)}k`;
  return `${(count / 1_000_000).toFixed(count < 10_000_000 ? 2 : 1)}M`;
}

/** A budget passed: the cost above it, priced tokens only. */
export function overBudget(cost: Cost, budget: number | undefined): boolean {
  return budget !== undefined && budget > 0 && cost.dollars > budget;
}

/** The agent row's tooltip: the figures on a line or two of plain text. */
export function usageTitle(usage: AgentUsage, table: PriceTable): string {
  const cost = costOf(usage.entries, table);
  const fill = contextFill(usage, table);
  const t = usage.total;
  const lines = [
    `${formatDollars(cost.dollars)} · ${usage.turns} turn${usage.turns === 1 ? "" : "s"} · ${usage.model ?? "no model yet"}`,
    `Input ${formatTokens(t.input)} · output ${formatTokens(t.output)} · cache write ${formatTokens(t.cacheWrite)} · cache read ${formatTokens(t.cacheRead)}`,
  ];
  if (fill) lines.push(`Context ${Math.round(fill.ratio * 100)}% (${formatTokens(fill.tokens)} of ${formatTokens(fill.window)})`);
  if (cost.unpriced.length > 0) lines.push(`No price for ${cost.unpriced.join(", ")}`);
  return lines.join("\n");
}

/** One agent's figures for scripts. */
export interface AgentReport extends Tokens {
  agent: string;
  name: string;
  program: string;
  task: string;
  workspace: string;
  model: string | null;
  models: string[];
  turns: number;
  contextTokens: number | null;
  contextWindow: number | null;
  /** The share of the window the last turn held, from 0. */
  contextFill: number | null;
  cost: number;
  unpricedModels: string[];
}

export interface UsageReport {
  agents: AgentReport[];
  total: Tokens & { cost: number; unpricedModels: string[] };
}

/** The figures of the given agents and their sum, as `kestrum-ctl usage` prints them. */
export function usageReport(agents: readonly UsageAgent[], usages: ReadonlyMap<string, AgentUsage>, table: PriceTable): UsageReport {
  const rows = agents.map((agent): AgentReport => {
    const usage = usages.get(agent.agentId);
    const entries = usage?.entries ?? [];
    const cost = costOf(entries, table);
    const fill = usage ? contextFill(usage, table) : null;
    return {
      agent: agent.agentId,
      name: agent.agentName,
      program: agent.agentType,
      task: agent.taskId,
      workspace: agent.workspaceId,
      ...(usage?.total ?? NO_TOKENS),
      model: usage?.model ?? null,
      models: [...new Set(entries.map((entry) => entry.model))],
      turns: usage?.turns ?? 0,
      contextTokens: usage?.contextTokens ?? null,
      contextWindow: fill?.window ?? usage?.contextWindow ?? null,
      contextFill: fill?.ratio ?? null,
      cost: cost.dollars,
      unpricedModels: cost.unpriced,
    };
  });
  const all = entriesOf(
    agents.map((agent) => agent.agentId),
    usages,
  );
  const cost = costOf(all, table);
  const tokens = all.reduce((sum, entry) => addTokens(sum, entry.tokens), NO_TOKENS);
  return { agents: rows, total: { ...tokens, cost: cost.dollars, unpricedModels: cost.unpriced } };
}
