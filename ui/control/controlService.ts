// The control socket's requests, carried out in the page with the window's
// own operations (the same writes, the same session start, the same status
// store), so the window shows every change as it happens.
import { getDetectionDescriptor, type AgentType } from "../agents/agentTypeRegistry";
import { explainSkip, sendPrompt, type SessionInput, type SkipReason } from "../agents/sendPrompt";
import { classifyPaneSnapshot } from "../detection/paneSnapshot";
import type { AgentStatus } from "../detection/types";
import { agentDisplayName, taskDisplayName } from "../model/displayNames";
import type { Agent, Task, Tree, Workspace } from "../model/schema";
import type { ControlAnswer, ControlFailure } from "../platform/control";
import { isHostUnreachable } from "../platform/sessions";
import type { PriceTable } from "../usage/prices";
import { usageReport, type AgentUsage, type UsageAgent } from "../usage/usage";

/** The status names scripts see. */
export type PublicStatus = "idle" | "busy" | "waiting" | "terminated" | "unreachable";

export function publicStatus(status: AgentStatus): PublicStatus {
  return status === "waiting_input" ? "waiting" : status;
}

export interface FoundTask {
  workspace: Workspace;
  task: Task;
}
export interface FoundAgent extends FoundTask {
  agent: Agent;
}

export class Refusal extends Error {
  constructor(readonly failure: ControlFailure) {
    super(failure.message);
  }
}

function refuse(code: string, message: string, candidates?: ControlFailure["candidates"]): never {
  throw new Refusal({ code, message, ...(candidates && { candidates }) });
}

const isLive = (record: { archivedAt?: number }) => record.archivedAt === undefined;

function pathOf(...names: string[]): string {
  return names.join(" / ");
}

/**
 * A record by its id, or by its name among the records not archived. A name
 * more than one record has is refused with the candidates, so that a script
 * never acts on a record it did not mean.
 */
function pick<T>(
  kind: string,
  ref: unknown,
  records: T[],
  idOf: (record: T) => string,
  nameOf: (record: T) => string,
  live: (record: T) => boolean,
  path: (record: T) => string,
): T {
  if (typeof ref !== "string" || ref.trim() === "") refuse("usage", `a ${kind} id or name is needed`);
  const byId = records.find((record) => idOf(record) === ref);
  if (byId) return byId;
  const named = records.filter((record) => live(record) && nameOf(record) === ref);
  if (named.length === 1) return named[0];
  if (named.length === 0) refuse("not_found", `no ${kind} is called ${ref}`);
  refuse(
    "ambiguous",
    `${named.length} ${kind}s are called ${ref}; give an id`,
    named.map((record) => ({ id: idOf(record), path: path(record) })),
  );
}

export function findWorkspace(tree: Tree, ref: unknown): Workspace {
  return pick(
    "workspace",
    ref,
    [...tree.workspaces],
    (workspace) => workspace.id,
    (workspace) => workspace.name,
    () => true,
    (workspace) => `${workspace.name} (${workspace.host ? `${workspace.host}:` : ""}${workspace.path})`,
  );
}

export function findTask(tree: Tree, ref: unknown): FoundTask {
  const tasks = tree.workspaces.flatMap((workspace) => workspace.tasks.map((task) => ({ workspace, task })));
  return pick(
    "task",
    ref,
    tasks,
    ({ task }) => task.id,
    ({ task }) => taskDisplayName(task),
    ({ task }) => isLive(task),
    ({ workspace, task }) => pathOf(workspace.name, taskDisplayName(task)),
  );
}

export function findAgent(tree: Tree, ref: unknown): FoundAgent {
  const agents = tree.workspaces.flatMap((workspace) =>
    workspace.tasks.flatMap((task) => task.agents.map((agent) => ({ workspace, task, agent }))),
  );
  return pick(
    "agent",
    ref,
    agents,
    ({ agent }) => agent.id,
    ({ agent }) => agentDisplayName(agent),
    ({ task, agent }) => isLive(task) && isLive(agent),
    ({ workspace, task, agent }) => pathOf(workspace.name, taskDisplayName(task), agentDisplayName(agent)),
  );
}

/** What the service needs of the rest of the page; the component supplies the real parts. */
export interface ControlWorld {
  tree(): Promise<Tree>;
  status(found: FoundAgent): Promise<AgentStatus>;
  /** Resolves with the status once `holds` is true of it, or null when `timeoutMs` passes first. */
  waitFor(found: FoundAgent, holds: (status: AgentStatus) => boolean, timeoutMs: number): Promise<AgentStatus | null>;
  screen(found: FoundAgent): Promise<{ content: string; currentCommand: string }>;
  /** How text is sent: its agent's screen read with attributes, the paste and submit key. */
  input: SessionInput;
  /** The new agent keeps `firstPrompt` for its first start, as one made in the window does. */
  createTask(workspace: Workspace, name: string, type: AgentType, worktree: boolean, firstPrompt?: string): Promise<FoundAgent>;
  createAgent(found: FoundTask, name: string, type: AgentType, firstPrompt?: string): Promise<FoundAgent>;
  /** Starts the agent's session without showing it (with its first prompt), as the window does for agents it brings back. */
  start(found: FoundAgent): Promise<void>;
  archive(found: FoundTask): Promise<void>;
  /** What the window last read of every agent's usage, and its prices. */
  usage(): { agents: readonly UsageAgent[]; usages: ReadonlyMap<string, AgentUsage>; prices: PriceTable };
}

const PROGRAMS: readonly AgentType[] = ["terminal", "claude-code-cli", "codex-cli"];
const STATES: Record<string, AgentStatus> = { idle: "idle", busy: "busy", waiting: "waiting_input" };
const SEND_LIMIT = 64 * 1024;
// The codes scripts see for each reason an agent was not sent text.
const REFUSALS: Record<SkipReason, string> = {
  busy: "busy",
  "has a draft": "draft",
  gone: "terminated",
  "asks a question": "waiting",
  starting: "not_ready",
  "unknown program": "unsupported",
};

function text(value: unknown, what: string): string {
  if (typeof value !== "string") refuse("usage", `${what} must be text`);
  return value;
}

function agentJson(found: FoundAgent, status: AgentStatus) {
  return {
    id: found.agent.id,
    name: agentDisplayName(found.agent),
    program: found.agent.type,
    status: publicStatus(status),
    task: found.task.id,
    workspace: found.workspace.id,
  };
}

export function createControlService(world: ControlWorld) {
  /** Sends text as the window's safe path allows: never into a question, over a draft, or (unless forced) into a busy agent. */
  async function send(found: FoundAgent, message: string, force: boolean): Promise<void> {
    if (message.trim() === "") refuse("usage", "there is no text to send");
    if (new TextEncoder().encode(message).length > SEND_LIMIT) refuse("usage", "the text is longer than 64 KiB");
    const target = { agentId: found.agent.id, agentType: found.agent.type, host: found.workspace.host };
    const status = await world.status(found);
    const outcome = await sendPrompt(target, message, { input: world.input, status, force }).catch((error: unknown) => {
      if (isHostUnreachable(error)) refuse("unreachable", `the agent's host cannot be reached: ${error.message}`);
      throw error;
    });
    if (!outcome.sent) {
      const hint = outcome.reason === "busy" ? " (--force sends it anyway)" : "";
      refuse(REFUSALS[outcome.reason], `${explainSkip(outcome.reason)}; nothing was sent${hint}`);
    }
  }

  async function created(found: FoundAgent) {
    await world.start(found);
    return { task: { id: found.task.id, name: taskDisplayName(found.task) }, agent: agentJson(found, "idle") };
  }

  function prompt(value: unknown): string | undefined {
    return value === undefined ? undefined : text(value, "the prompt");
  }

  function program(value: unknown): AgentType {
    const type = value ?? "terminal";
    if (!PROGRAMS.includes(type as AgentType)) refuse("usage", "the program must be terminal, claude-code-cli or codex-cli");
    return type as AgentType;
  }

  const handlers: Record<string, (args: Record<string, unknown>) => Promise<unknown>> = {
    list: async () => {
      const tree = await world.tree();
      const workspaces = [];
      for (const workspace of [...tree.workspaces]) {
        const tasks = [];
        for (const task of workspace.tasks.filter(isLive)) {
          const agents = [];
          for (const agent of task.agents.filter(isLive)) {
            const found = { workspace, task, agent };
            agents.push(agentJson(found, await world.status(found)));
          }
          tasks.push({ id: task.id, name: taskDisplayName(task), worktree: task.worktreePath ?? null, agents });
        }
        workspaces.push({ id: workspace.id, name: workspace.name, path: workspace.path, host: workspace.host ?? null, tasks });
      }
      return { workspaces };
    },
    status: async (args) => {
      const found = findAgent(await world.tree(), args.agent);
      return agentJson(found, await world.status(found));
    },
    "new-task": async (args) => {
      const workspace = findWorkspace(await world.tree(), args.workspace);
      const name = text(args.name, "the name").trim();
      if (!name) refuse("usage", "the task needs a name");
      if (args.worktree === true && workspace.host) refuse("unsupported", "worktrees are not available for remote workspaces");
      const found = await world.createTask(workspace, name, program(args.program), args.worktree === true, prompt(args.prompt));
      return created(found);
    },
    "new-agent": async (args) => {
      const task = findTask(await world.tree(), args.task);
      if (!isLive(task.task)) refuse("archived", "the task is archived");
      const name = text(args.name, "the name").trim();
      if (!name) refuse("usage", "the agent needs a name");
      return created(await world.createAgent(task, name, program(args.program), prompt(args.prompt)));
    },
    send: async (args) => {
      const found = findAgent(await world.tree(), args.agent);
      await send(found, text(args.text, "the text"), args.force === true);
      return { sent: true, agent: found.agent.id };
    },
    wait: async (args) => {
      const found = findAgent(await world.tree(), args.agent);
      const wanted = typeof args.until === "string" ? STATES[args.until] : undefined;
      if (!wanted || !Object.hasOwn(STATES, args.until as string)) refuse("usage", "wait until idle, waiting or busy");
      const timeout = typeof args.timeout === "number" && args.timeout >= 0 ? args.timeout : 600;
      const status = await world.waitFor(found, (status) => status === wanted, timeout * 1000);
      if (status === null) refuse("timeout", `the agent was not ${args.until} within ${timeout} s`);
      return { status: publicStatus(status) };
    },
    screen: async (args) => {
      const found = findAgent(await world.tree(), args.agent);
      const screen = await world.screen(found);
      return { text: screen.content, command: screen.currentCommand };
    },
    usage: async (args) => {
      const { agents, usages, prices } = world.usage();
      if (args.of === undefined) return { of: null, ...usageReport(agents, usages, prices) };
      const tree = await world.tree();
      // An agent, else a task, else a workspace of that id or name; a name two kinds share is the agent's.
      const scopes: [string, () => { id: string; name: string; holds: (agent: UsageAgent) => boolean }][] = [
        ["agent", () => {
          const { agent } = findAgent(tree, args.of);
          return { id: agent.id, name: agentDisplayName(agent), holds: (entry) => entry.agentId === agent.id };
        }],
        ["task", () => {
          const { task } = findTask(tree, args.of);
          return { id: task.id, name: taskDisplayName(task), holds: (entry) => entry.taskId === task.id };
        }],
        ["workspace", () => {
          const workspace = findWorkspace(tree, args.of);
          return { id: workspace.id, name: workspace.name, holds: (entry) => entry.workspaceId === workspace.id };
        }],
      ];
      for (const [kind, find] of scopes) {
        let scope;
        try {
          scope = find();
        } catch (error) {
          if (error instanceof Refusal && error.failure.code === "not_found") continue;
          throw error;
        }
        return { of: { kind, id: scope.id, name: scope.name }, ...usageReport(agents.filter(scope.holds), usages, prices) };
      }
      refuse("not_found", `no agent, task or workspace is called ${String(args.of)}`);
    },
    archive: async (args) => {
      const found = findTask(await world.tree(), args.task);
      if (!isLive(found.task)) refuse("archived", "the task is archived already");
      await world.archive(found);
      return { task: { id: found.task.id, name: taskDisplayName(found.task) } };
    },
  };

  return async function handle(cmd: string, args: Record<string, unknown>): Promise<ControlAnswer> {
    const handler = Object.hasOwn(handlers, cmd) ? handlers[cmd] : undefined;
    if (!handler) return { error: { code: "unknown_command", message: `no command ${cmd}` } };
    try {
      return { ok: await handler(args) };
    } catch (error) {
      if (error instanceof Refusal) return { error: error.failure };
      throw error;
    }
  };
}

/** A status read from one capture of the agent's pane, for an agent no one follows yet. */
export function statusOfSnapshot(type: AgentType, content: string, currentCommand: string): AgentStatus {
  return classifyPaneSnapshot(content, currentCommand, getDetectionDescriptor(type)?.config).status;
}
