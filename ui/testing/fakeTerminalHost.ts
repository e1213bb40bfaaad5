// The host side of one or more agent terminals, for tests: the terminal
// commands answer as the real ones do, and each pseudo-terminal hands out the
// output the test pushes, one chunk per read, until it is killed.
import { deferred, installFakeHost, type Call, type Handler } from "./fakeHost";

interface FakePty {
  id: number;
  args: Record<string, unknown>;
  pending: ReturnType<typeof deferred<string>>[];
  queued: string[];
  exit: ReturnType<typeof deferred<number>>;
  killed: boolean;
}

export class FakeTerminalHost {
  readonly calls: Call[];
  readonly ptys: FakePty[] = [];
  /** tmux sessions that exist, by name. */
  readonly sessions = new Set<string>();
  /** What each session's pane scrolled off its screen, by name; none for any other. */
  readonly histories = new Map<string, string[]>();
  /** Commands held back until the test releases them, by command name. */
  private readonly held = new Map<string, ReturnType<typeof deferred<void>>[]>();
  private readonly holding = new Set<string>();

  constructor(overrides: Record<string, Handler> = {}) {
    const answer = (cmd: string, handler: Handler): Handler => async (args) => {
      if (this.holding.has(cmd)) {
        const gate = deferred<void>();
        this.held.set(cmd, [...(this.held.get(cmd) ?? []), gate]);
        await gate.promise;
      }
      return handler(args);
    };
    const handlers: Record<string, Handler> = {
      create_terminal_session: (args) => {
        const request = args.request as { tmuxSessionName: string };
        return { sessionId: `session-${request.tmuxSessionName}`, tmuxSessionName: request.tmuxSessionName, ptyHandler: 0 };
      },
      get_tmux_spawn_command: (args) => ["/usr/bin/tmux", ["attach", "-t", String(args.sessionId)]],
      get_terminal_env: () => ({ TERM: "xterm-256color", HOME: "/home/user" }),
      check_tmux_session_exists: (args) => this.sessions.has(String(args.sessionName)),
      get_tmux_pane_history: (args) => (this.histories.get(String(args.sessionName)) ?? []).slice(-Number(args.lines)),
      remove_session_by_name: () => null,
      "pty.spawn": (args) => this.spawn(args),
      // The session's tmux client, made by the host with its command and environment.
      "pty.spawn_session": (args) => this.spawn(args),
      "pty.read": (args) => {
        const pty = this.pty(Number(args.id));
        if (pty.queued.length) return pty.queued.shift();
        if (pty.killed) throw "EOF";
        const read = deferred<string>();
        pty.pending.push(read);
        return read.promise;
      },
      "pty.exitstatus": (args) => this.pty(Number(args.id)).exit.promise,
      "pty.write": () => null,
      "pty.resize": () => null,
      "pty.kill": (args) => {
        const pty = this.pty(Number(args.id));
        pty.killed = true;
        pty.pending.splice(0).forEach((read) => read.reject("EOF"));
        pty.exit.resolve(143);
        return null;
      },
      ...overrides,
    };
    this.calls = installFakeHost(Object.fromEntries(Object.entries(handlers).map(([cmd, handler]) => [cmd, answer(cmd, handler)])));
  }

  private spawn(args: Record<string, unknown>): number {
    const pty: FakePty = { id: this.ptys.length + 1, args, pending: [], queued: [], exit: deferred<number>(), killed: false };
    this.ptys.push(pty);
    return pty.id;
  }

  pty(id: number): FakePty {
    const pty = this.ptys.find((candidate) => candidate.id === id);
    if (!pty) throw new Error(`no pseudo-terminal ${id}`);
    return pty;
  }

  /** Output of the program in pseudo-terminal `id`. */
  output(id: number, chunk: string): void {
    const pty = this.pty(id);
    const read = pty.pending.shift();
    if (read) read.resolve(chunk);
    else pty.queued.push(chunk);
  }

  /** The tmux client in pseudo-terminal `id` ends by itself. */
  exit(id: number, code = 0): void {
    const pty = this.pty(id);
    pty.pending.splice(0).forEach((read) => read.reject("EOF"));
    pty.exit.resolve(code);
  }

  /** From now on `cmd` waits until `release(cmd)`. */
  hold(cmd: string): void {
    this.holding.add(cmd);
  }

  release(cmd: string): void {
    this.holding.delete(cmd);
    for (const gate of this.held.get(cmd) ?? []) gate.resolve();
    this.held.delete(cmd);
  }

  commands(...names: string[]): Call[] {
    return this.calls.filter((call) => names.includes(call.cmd));
  }
}
