// The agents' tmux sessions, on this machine or on the ssh hosts of remote
// workspaces: one host call per machine, all machines at once.
import { invoke } from "./invoke";

/** A session by its name (the agent's id) and the host it runs on; none for this machine. */
export interface SessionRef {
  name: string;
  host?: string;
}

export interface HostError {
  code: string;
  message: string;
}

/** Errors of a host that could not be reached or that wants the user to log in. */
export function isHostUnreachable(error: unknown): error is HostError {
  const code = (error as HostError | null)?.code;
  return code === "HOST_UNREACHABLE" || code === "HOST_NEEDS_LOGIN";
}

function byHost(sessions: readonly SessionRef[]): Map<string | undefined, string[]> {
  const groups = new Map<string | undefined, string[]>();
  for (const { name, host } of sessions) {
    const key = host || undefined;
    const group = groups.get(key);
    if (group) group.push(name);
    else groups.set(key, [name]);
  }
  return groups;
}

/**
 * The sessions that run. A host that cannot be asked is left out and logged,
 * so that one machine out of reach does not hide the others; with `strict`
 * its failure is the answer instead.
 */
export async function liveSessions(sessions: readonly SessionRef[], { strict = false } = {}): Promise<SessionRef[]> {
  const answers = await Promise.all(
    [...byHost(sessions)].map(async ([host, names]) => {
      try {
        const live = await invoke<string[]>("check_tmux_sessions_batch", { sessionNames: names, host });
        return live.map((name) => ({ name, host }));
      } catch (error) {
        if (!host || strict) throw error;
        console.error(`Failed to list the sessions on ${host}:`, error);
        return [];
      }
    }),
  );
  return answers.flat();
}

/** Ends the sessions, each on its own machine. */
export async function endSessions(sessions: readonly SessionRef[]): Promise<void> {
  const results = await Promise.allSettled(
    [...byHost(sessions)].map(([host, names]) =>
      invoke("kill_tmux_sessions_batch", { sessionNames: names, host }),
    ),
  );
  const failed = results.find((result) => result.status === "rejected");
  if (failed) throw failed.reason;
}

/** Whether one session runs; rejects when its host cannot be asked. */
export function sessionExists({ name, host }: SessionRef): Promise<boolean> {
  return invoke<boolean>("check_tmux_session_exists", { sessionName: name, host });
}

/** Up to `lines` of what a local session's pane scrolled off its screen, oldest first. */
export function paneHistory(name: string, lines: number): Promise<string[]> {
  return invoke<string[]>("get_tmux_pane_history", { sessionName: name, lines });
}

export interface PaneSnapshot {
  content: string;
  currentCommand: string;
}

/** The sessions of one ssh host that run and what their panes show, in one round trip. */
export function pollRemoteSessions(
  host: string,
  sessionNames: string[],
): Promise<{ alive: string[]; panes: Record<string, PaneSnapshot | undefined> }> {
  return invoke("poll_remote_sessions", { host, sessionNames });
}

export interface RemoteWorkspaceCheck {
  folder: string;
  tmuxVersion: string;
}

/** Reachable, tmux there, the folder there; rejects with a HostError saying what failed. */
export function checkRemoteWorkspace(host: string, folder: string): Promise<RemoteWorkspaceCheck> {
  return invoke<RemoteWorkspaceCheck>("check_remote_workspace", { host, folder });
}

/** The host aliases of the user's ssh config, to offer while typing. */
export function sshHostAliases(): Promise<string[]> {
  return invoke<string[]>("list_ssh_hosts");
}

/** The ssh run that lets the host ask for a password, passphrase or host key, in a terminal. */
export function sshConnectCommand(host: string): Promise<[string, string[]]> {
  return invoke<[string, string[]]>("get_ssh_connect_command", { host });
}
