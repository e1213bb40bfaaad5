import { createContext, useCallback, useContext, useDeferredValue, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useRecordTree, type Tree } from "../model/queries";
import { LOADING } from "../model/schema";
import { agentDisplayName, taskDisplayName } from "../model/displayNames";
import { showNotification } from "../platform/notification";
import { afterNextPaint } from "../base/firstPaint";
import { parsePriceTable, type PriceTable } from "./prices";
import { costOf, entriesOf, formatDollars, overBudget, readRemoteUsage, readUsage, type AgentUsage, type UsageAgent } from "./usage";

/** A refresh reads only what the programs appended since the last one. */
export const USAGE_POLL_INTERVAL_MS = 5000;
/** An ssh host's files are read in a run of their own, less often than the status poll's. */
export const REMOTE_USAGE_POLL_INTERVAL_MS = 30_000;
const PRICES_KEY = "usage-prices";
const TOLD_KEY = "usage-budgets-told";

export interface TaskBudget {
  taskId: string;
  taskName: string;
  workspaceName: string;
  budget: number;
  agentIds: string[];
}

interface Usage {
  usages: ReadonlyMap<string, AgentUsage>;
  agents: readonly UsageAgent[];
  budgets: ReadonlyMap<string, TaskBudget>;
  prices: PriceTable;
  setPrices: (table: PriceTable | null) => void;
}

const UsageContext = createContext<Usage | null>(null);

type Query = { agentId: string; agentType: string; known?: string };

interface Known {
  agents: UsageAgent[];
  queries: Query[];
  /** The agents of remote workspaces, by ssh host. */
  remote: Map<string, Query[]>;
  budgets: Map<string, TaskBudget>;
}

// Archived agents and tasks count too: what they used was spent.
function knownAgents(tree: Tree): Known {
  const known: Known = { agents: [], queries: [], remote: new Map(), budgets: new Map() };
  tree.workspaces.forEach((workspace) => {
    // A remote workspace's files are on its host.
    const queries = workspace.host ? (known.remote.get(workspace.host) ?? []) : known.queries;
    if (workspace.host) known.remote.set(workspace.host, queries);
    workspace.tasks.forEach((task) => {
      const agentIds: string[] = [];
      task.agents.forEach((agent) => {
        if (agent.type === "terminal") return;
        agentIds.push(agent.id);
        known.agents.push({
          agentId: agent.id,
          agentName: agentDisplayName(agent),
          agentType: agent.type,
          taskId: task.id,
          taskName: taskDisplayName(task),
          workspaceId: workspace.id,
          workspaceName: workspace.name,
        });
        queries.push({ agentId: agent.id, agentType: agent.type, known: agent.conversationId });
      });
      if (task.budgetCents !== undefined)
        known.budgets.set(task.id, {
          taskId: task.id,
          taskName: taskDisplayName(task),
          workspaceName: workspace.name,
          budget: task.budgetCents / 100,
          agentIds,
        });
    });
  });
  return known;
}

function readTold(): Record<string, number> {
  try {
    const told = JSON.parse(localStorage.getItem(TOLD_KEY) ?? "{}");
    return told && typeof told === "object" ? told : {};
  } catch {
    return {};
  }
}

/**
 * Asks the host what every agent with a conversation used, every few
 * seconds, and tells the user once when a task's cost passes its budget.
 */
export function UsageProvider({ children }: { children: ReactNode }) {
  // Walked after the frame it would hold back: with thousands of agents the
  // first paint does not wait for what only the polls and the costs need.
  const tree = useDeferredValue(useRecordTree(), LOADING);
  const known = useMemo(() => (tree.$isLoaded ? knownAgents(tree) : null), [tree]);
  const [local, setLocal] = useState<Record<string, AgentUsage>>({});
  const [remote, setRemote] = useState<Record<string, Record<string, AgentUsage>>>({});
  const usages = useMemo<ReadonlyMap<string, AgentUsage>>(
    () => new Map([...Object.values(remote).flatMap((byAgent) => Object.entries(byAgent)), ...Object.entries(local)]),
    [local, remote],
  );
  const [prices, setPriceState] = useState(() => parsePriceTable(localStorage.getItem(PRICES_KEY)));
  const latest = useRef({ known, prices });
  latest.current = { known, prices };

  const setPrices = useCallback((table: PriceTable | null) => {
    if (table) localStorage.setItem(PRICES_KEY, JSON.stringify(table));
    else localStorage.removeItem(PRICES_KEY);
    setPriceState(parsePriceTable(table ? JSON.stringify(table) : null));
  }, []);

  useEffect(() => {
    let stopped = false;
    let polling = false;
    const poll = async () => {
      const queries = latest.current.known?.queries;
      if (polling || !queries) return;
      polling = true;
      try {
        const read = queries.length === 0 ? {} : await readUsage(queries);
        if (!stopped) setLocal(read);
      } catch (error) {
        console.error("[Usage] Refresh failed:", error);
      } finally {
        polling = false;
      }
    };
    // Each host in turn; one that cannot be reached keeps what it gave before.
    let pollingRemote = false;
    const pollRemote = async () => {
      const hosts = latest.current.known?.remote;
      if (pollingRemote || !hosts) return;
      pollingRemote = true;
      try {
        for (const [host, agents] of hosts) {
          if (agents.length === 0 || stopped) continue;
          try {
            const read = await readRemoteUsage(host, agents);
            if (!stopped) setRemote((all) => ({ ...all, [host]: read }));
          } catch (error) {
            console.error(`[Usage] Refresh on ${host} failed:`, error);
          }
        }
      } finally {
        pollingRemote = false;
      }
    };
    const cancel = afterNextPaint(() => {
      void poll();
      void pollRemote();
    });
    const interval = setInterval(() => void poll(), USAGE_POLL_INTERVAL_MS);
    const remoteInterval = setInterval(() => void pollRemote(), REMOTE_USAGE_POLL_INTERVAL_MS);
    return () => {
      stopped = true;
      cancel();
      clearInterval(interval);
      clearInterval(remoteInterval);
    };
  }, [known !== null]);

  // Once per budget passed: a raised budget can be passed, and told, again.
  useEffect(() => {
    if (!known) return;
    const told = readTold();
    let changed = false;
    for (const task of known.budgets.values()) {
      const cost = costOf(entriesOf(task.agentIds, usages), prices);
      if (!overBudget(cost, task.budget) || told[task.taskId] === task.budget) continue;
      told[task.taskId] = task.budget;
      changed = true;
      showNotification({
        id: `budget:${task.taskId}`,
        title: `${task.taskName} passed its budget`,
        body: `${formatDollars(cost.dollars)} of ${formatDollars(task.budget)} · ${task.workspaceName}`,
      }).catch((error: unknown) => console.error("[Usage] Notification failed:", error));
    }
    if (changed) localStorage.setItem(TOLD_KEY, JSON.stringify(told));
  }, [usages, known, prices]);

  const value = useMemo(
    () => ({ usages, agents: known?.agents ?? [], budgets: known?.budgets ?? new Map<string, TaskBudget>(), prices, setPrices }),
    [usages, known, prices, setPrices],
  );
  return <UsageContext.Provider value={value}>{children}</UsageContext.Provider>;
}

export function useUsage(): Usage {
  const usage = useContext(UsageContext);
  if (!usage) throw new Error("useUsage must be used within a UsageProvider");
  return usage;
}

/** What the given agents cost together, and the budget of their task if it has one. */
export function useAgentsCost(agentIds: readonly string[]) {
  const { usages, prices } = useUsage();
  return useMemo(() => {
    const entries = entriesOf(agentIds, usages);
    return entries.length === 0 ? null : costOf(entries, prices);
  }, [agentIds.join(" "), usages, prices]);
}
