// The user's records as the interface reads them: a tree of workspaces, tasks
// and agents, each list in the order its records were added. The host keeps
// them (one SQLite file); the page holds an immutable copy. Every record is
// loaded: a reader that asks for one that is not gets a placeholder instead.

export const AGENT_TYPES = ["terminal", "claude-code-cli", "codex-cli"] as const;
export type AgentType = (typeof AGENT_TYPES)[number];

export const TASK_TYPES = ["local", "worktree", "container"] as const;
export type TaskType = (typeof TASK_TYPES)[number];

export interface Agent {
  readonly $isLoaded: true;
  readonly id: string;
  readonly name?: string;
  readonly type: AgentType;
  readonly archivedAt?: number;
  /** The agent program's id of the conversation last seen begun, to resume it by. */
  readonly conversationId?: string;
  /** A prompt given at creation for the agent's first start, cleared once used. */
  readonly firstPrompt?: string;
}

export interface Task {
  readonly $isLoaded: true;
  readonly id: string;
  readonly name?: string;
  readonly type: TaskType;
  readonly agents: readonly Agent[];
  readonly archivedAt?: number;
  /** A "worktree" task's own git worktree: its folder, its branch and where it started. */
  readonly worktreePath?: string;
  readonly worktreeBranch?: string;
  readonly worktreeBase?: string;
  readonly worktreeBaseBranch?: string;
  /** Set when the worktree was removed as the task was archived. */
  readonly worktreeRemovedAt?: number;
  /** The first of the ten ports the task's scripts are given. */
  readonly port?: number;
  /** The setup script's last known state, with its exit status once it failed. */
  readonly setupState?: ScriptState;
  readonly setupExitCode?: number;
  /** The pull request made for the task's branch. */
  readonly pullRequest?: number;
  /** What the task's agents may cost, in US cents, before the user is told. */
  readonly budgetCents?: number;
}

export type ScriptState = "running" | "done" | "failed";

export interface Workspace {
  readonly $isLoaded: true;
  readonly id: string;
  readonly name: string;
  readonly initials: string;
  readonly path: string;
  readonly machineId?: string;
  /** The ssh host of a remote workspace, as the user named it; `path` is then a folder there. */
  readonly host?: string;
  /** The workspace's own scripts, unless its repository carries .kestrum/config.json. */
  readonly setupScript?: string;
  readonly runScript?: string;
  readonly teardownScript?: string;
  /** Patterns of ignored files copied into each new worktree, one a line. */
  readonly copyPatterns?: string;
  /** How a task's branch takes its base's new commits, and how it lands on its base. */
  readonly updateMode?: "merge" | "rebase";
  readonly mergeMode?: "merge" | "squash";
  readonly tasks: readonly Task[];
}

export interface Tree {
  readonly $isLoaded: true;
  /** The installation's id for analytics. */
  readonly installationId: string;
  readonly workspaces: readonly Workspace[];
}

/** What a reader gets for a record it cannot have: not there yet, or not at all. */
export interface Placeholder {
  readonly $isLoaded: false;
  readonly loadingState: "loading" | "unavailable";
}

export type Loaded<T> = T | Placeholder;

export const LOADING: Placeholder = Object.freeze({ $isLoaded: false, loadingState: "loading" });
export const UNAVAILABLE: Placeholder = Object.freeze({ $isLoaded: false, loadingState: "unavailable" });

export type RecordKind = "workspace" | "task" | "agent";
