// For tests: a host that keeps a set of live tmux sessions and the installed
// agent programs, answers the native confirmation as told, and fails the one
// command named in `failOn` with "the host is gone".
import { installFakeHost, type Call, type Handler } from "../platform/fake-host";

export const host = {
  live: new Set<string>(),
  programs: new Set<string>(),
  confirms: true,
  failOn: undefined as string | undefined,
};

const answers: Record<string, Handler> = {
  check_tmux_sessions_batch: ({ sessionNames }) => (sessionNames as string[]).filter((name) => host.live.has(name)),
  kill_tmux_sessions_batch: ({ sessionNames }) => {
    for (const name of sessionNames as string[]) host.live.delete(name);
  },
  get_tmux_pane_snapshots_batch: () => ({}),
  check_command: ({ name }) => host.programs.has(name as string),
  "dialog.confirm": () => host.confirms,
};

/** Installs the host afresh, with no sessions, both agent programs installed and a "yes" to every question. */
export function installTmuxHost(): Call[] {
  Object.assign(host, { live: new Set(), programs: new Set(["claude", "codex"]), confirms: true, failOn: undefined });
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
