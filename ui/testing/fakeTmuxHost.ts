// For tests: a host that keeps a set of live tmux sessions and the installed
// agent programs, answers the native confirmation as told, and fails the one
// command named in `failOn` with "the host is gone".
import { installFakeHost, type Call, type Handler } from "./fakeHost";

export const host = {
  live: new Set<string>(),
  programs: new Set<string>(),
  confirms: true,
  failOn: undefined as string | undefined,
  /** Why the workspace folder offers no worktree; null when it is a repository. */
  noRepository: null as string | null,
  /** git's message for the next worktree made, or null to make it. */
  worktreeFailure: null as string | null,
};

const answers: Record<string, Handler> = {
  check_tmux_sessions_batch: ({ sessionNames }) => (sessionNames as string[]).filter((name) => host.live.has(name)),
  kill_tmux_sessions_batch: ({ sessionNames }) => {
    for (const name of sessionNames as string[]) host.live.delete(name);
  },
  get_tmux_pane_snapshots_batch: () => ({}),
  check_command: ({ name }) => host.programs.has(name as string),
  "dialog.confirm": () => host.confirms,
  git_repository: ({ folder }) => {
    if (host.noRepository) throw host.noRepository;
    return { top: folder, head: "c".repeat(40), branch: "main" };
  },
  create_worktree: ({ taskId }) => {
    if (host.worktreeFailure) throw host.worktreeFailure;
    const leaf = `task-${String(taskId).slice(-6)}`;
    return { path: `/data/kestrum/worktrees/api-0000abcd/${leaf}`, branch: `kestrum/${leaf}`, baseCommit: "c".repeat(40), baseBranch: "main" };
  },
  worktree_changes: () => ({ exists: true, files: [] }),
};

/** Installs the host afresh, with no sessions, both agent programs installed and a "yes" to every question. */
export function installTmuxHost(): Call[] {
  Object.assign(host, {
    live: new Set(),
    programs: new Set(["claude", "codex"]),
    confirms: true,
    failOn: undefined,
    noRepository: null,
    worktreeFailure: null,
  });
  return installFakeHost(
    Object.fromEntries(
      Object.entries(answers).map(([cmd, answer]) => [
        cmd,
        (args: Record<string, unknown>) => {
          if (cmd === host.failOn) throw "the host is gone";
          return answer(args);
        },
      ]),
    ),
  );
}
