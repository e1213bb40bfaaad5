// The page's copy of the records: one immutable tree, replaced (along the
// path to what changed) on every change, so a reader's snapshot is stable
// until its records change. Fed by the host's tree at start and one host
// event per change; the page's own writes change it at once.
import { LOADING, UNAVAILABLE, type Agent, type Placeholder, type RecordKind, type Task, type Tree, type Workspace } from "./schema";

/** Where a record sits: lists only grow, so a record's place never changes. */
interface Place {
  kind: RecordKind;
  workspace: number;
  task: number;
  agent: number;
}

type AnyRecord = Workspace | Task | Agent;

let tree: Tree | Placeholder = LOADING;
let places = new Map<string, Place>();
const listeners = new Set<() => void>();

export function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function currentTree(): Tree | Placeholder {
  return tree;
}

function changed(): void {
  for (const listener of [...listeners]) listener();
}

/** The host's records as plain JSON, made readable: every record marked loaded, every list there. */
export interface HostTree {
  installationId: string;
  workspaces: HostWorkspace[];
}
type Fields = Record<string, unknown>;
type HostAgent = Fields & { id: string };
type HostTask = Fields & { id: string; agents?: HostAgent[] };
type HostWorkspace = Fields & { id: string; tasks?: HostTask[] };

function agentFrom(agent: HostAgent): Agent {
  return { ...agent, $isLoaded: true } as unknown as Agent;
}
function taskFrom(task: HostTask): Task {
  return { ...task, $isLoaded: true, agents: (task.agents ?? []).map(agentFrom) } as unknown as Task;
}
function workspaceFrom(workspace: HostWorkspace): Workspace {
  return { ...workspace, $isLoaded: true, tasks: (workspace.tasks ?? []).map(taskFrom) } as unknown as Workspace;
}

function index(workspaces: readonly Workspace[]): Map<string, Place> {
  const map = new Map<string, Place>();
  workspaces.forEach((workspace, w) => {
    map.set(workspace.id, { kind: "workspace", workspace: w, task: -1, agent: -1 });
    workspace.tasks.forEach((task, t) => {
      map.set(task.id, { kind: "task", workspace: w, task: t, agent: -1 });
      task.agents.forEach((agent, a) => map.set(agent.id, { kind: "agent", workspace: w, task: t, agent: a }));
    });
  });
  return map;
}

/** Takes the whole tree, as the host answered it. */
export function resetRecords(next: HostTree): void {
  const workspaces = next.workspaces.map(workspaceFrom);
  tree = { $isLoaded: true, installationId: next.installationId, workspaces };
  places = index(workspaces);
  changed();
}

/** The records cannot be had (the host could not open them). */
export function recordsUnavailable(): void {
  tree = UNAVAILABLE;
  places = new Map();
  changed();
}

export function placeOf(id: string | undefined): Place | undefined {
  return id === undefined ? undefined : places.get(id);
}

export function kindOf(id: string): RecordKind | undefined {
  return places.get(id)?.kind;
}

export function findWorkspace(id: string | undefined): Workspace | undefined {
  const place = placeOf(id);
  if (tree.$isLoaded && place?.kind === "workspace") return tree.workspaces[place.workspace];
  return undefined;
}

export function findTask(id: string | undefined): Task | undefined {
  const place = placeOf(id);
  if (tree.$isLoaded && place?.kind === "task") return tree.workspaces[place.workspace]!.tasks[place.task];
  return undefined;
}

export function findAgent(id: string | undefined): Agent | undefined {
  const place = placeOf(id);
  if (tree.$isLoaded && place?.kind === "agent")
    return tree.workspaces[place.workspace]!.tasks[place.task]!.agents[place.agent];
  return undefined;
}

/** The workspace a task or agent belongs to. */
export function workspaceOf(id: string): Workspace | undefined {
  const place = placeOf(id);
  if (!tree.$isLoaded || !place) return undefined;
  return tree.workspaces[place.workspace];
}

function replaced<T>(list: readonly T[], at: number, item: T): readonly T[] {
  const copy = list.slice();
  copy[at] = item;
  return copy;
}

function loadedTree(): Tree {
  if (!tree.$isLoaded) throw new Error("the records are not loaded");
  return tree;
}

// Replaces one workspace, and so the tree above it.
function withWorkspace(at: number, workspace: Workspace): void {
  const current = loadedTree();
  tree = { ...current, workspaces: replaced(current.workspaces, at, workspace) };
}

function withTask(w: number, t: number, task: Task): void {
  const workspace = loadedTree().workspaces[w]!;
  withWorkspace(w, { ...workspace, tasks: replaced(workspace.tasks, t, task) });
}

export function applyAppendWorkspace(record: HostWorkspace): Workspace {
  const current = loadedTree();
  const existing = findWorkspace(record.id);
  if (existing) return existing;
  const workspace = workspaceFrom(record);
  tree = { ...current, workspaces: [...current.workspaces, workspace] };
  places.set(workspace.id, { kind: "workspace", workspace: current.workspaces.length, task: -1, agent: -1 });
  changed();
  return workspace;
}

export function applyAppendTask(workspaceId: string, record: HostTask): Task {
  const existing = findTask(record.id);
  if (existing) return existing;
  const place = placeOf(workspaceId);
  const workspace = findWorkspace(workspaceId);
  if (!place || !workspace) throw new Error(`no workspace ${workspaceId}`);
  const task = taskFrom(record);
  const t = workspace.tasks.length;
  withWorkspace(place.workspace, { ...workspace, tasks: [...workspace.tasks, task] });
  places.set(task.id, { kind: "task", workspace: place.workspace, task: t, agent: -1 });
  task.agents.forEach((agent, a) => places.set(agent.id, { kind: "agent", workspace: place.workspace, task: t, agent: a }));
  changed();
  return task;
}

export function applyAppendAgent(taskId: string, record: HostAgent): Agent {
  const existing = findAgent(record.id);
  if (existing) return existing;
  const place = placeOf(taskId);
  const task = findTask(taskId);
  if (!place || !task) throw new Error(`no task ${taskId}`);
  const agent = agentFrom(record);
  withTask(place.workspace, place.task, { ...task, agents: [...task.agents, agent] });
  places.set(agent.id, { kind: "agent", workspace: place.workspace, task: place.task, agent: task.agents.length });
  changed();
  return agent;
}

// A field set to null (or undefined) is cleared: the record no longer has it.
function withFields<T extends AnyRecord>(record: T, fields: Fields): T {
  const next: Record<string, unknown> = { ...record };
  for (const [key, value] of Object.entries(fields)) {
    if (value === null || value === undefined) delete next[key];
    else next[key] = value;
  }
  return next as T;
}

export function applySet(id: string, fields: Fields): void {
  const place = placeOf(id);
  if (!place || !tree.$isLoaded) return;
  if (place.kind === "workspace") {
    withWorkspace(place.workspace, withFields(findWorkspace(id)!, fields));
  } else if (place.kind === "task") {
    withTask(place.workspace, place.task, withFields(findTask(id)!, fields));
  } else {
    const task = tree.workspaces[place.workspace]!.tasks[place.task]!;
    withTask(place.workspace, place.task, {
      ...task,
      agents: replaced(task.agents, place.agent, withFields(task.agents[place.agent]!, fields)),
    });
  }
  changed();
}

/** One change as the host announces it. */
export type Change =
  | { op: "append"; kind: "workspace"; parentId: null; record: HostWorkspace; origin?: string }
  | { op: "append"; kind: "task"; parentId: string; record: HostTask; origin?: string }
  | { op: "append"; kind: "agent"; parentId: string; record: HostAgent; origin?: string }
  | { op: "set"; kind: RecordKind; id: string; fields: Fields; origin?: string }
  | { op: "reset"; tree: HostTree; origin?: string };

export function applyChange(change: Change): void {
  if (change.op === "reset") return resetRecords(change.tree);
  if (!tree.$isLoaded) return;
  if (change.op === "set") return applySet(change.id, change.fields);
  if (change.kind === "workspace") applyAppendWorkspace(change.record);
  else if (change.kind === "task") applyAppendTask(change.parentId, change.record);
  else applyAppendAgent(change.parentId, change.record);
}
