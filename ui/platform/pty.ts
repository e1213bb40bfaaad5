// A program running in a pseudo-terminal on the host. Operations issued before
// the start has finished wait for it, so early writes and resizes arrive in
// order once the process exists. Output is read in a loop from the start
// until its end, and passed on until the process is killed; while paused, no
// read goes out, so the host leaves the descriptor alone and the program waits.
import { invoke } from "./invoke";

export interface PtySpawnOptions {
  cols: number;
  rows: number;
  cwd?: string;
  // The complete environment of the program; the host's own when absent.
  env?: Record<string, string>;
}

type Listener<T> = (value: T) => void;

export interface Disposable {
  dispose(): void;
}

function subscribe<T>(set: Set<Listener<T>>, listener: Listener<T>): Disposable {
  set.add(listener);
  return { dispose: () => void set.delete(listener) };
}

export class PtyProcess {
  // The host's id for the process, once started; rejects with the host's
  // error when the program could not be started.
  readonly started: Promise<number>;
  pid: number | undefined;
  killed = false;
  exited = false;

  private readonly dataListeners = new Set<Listener<string>>();
  private readonly exitListeners = new Set<Listener<{ exitCode: number }>>();
  private resumed: Promise<void> | null = null;
  private wake: (() => void) | null = null;

  /** `started` is the host's answer to the call that spawns the program. */
  constructor(started: Promise<number>) {
    this.started = started;
    this.started.then(
      (id) => {
        this.pid = id;
        void this.readLoop(id);
        void this.waitForExit(id);
      },
      () => {
        // The caller learns of a failed start from `started`.
      },
    );
  }

  onData(listener: Listener<string>): Disposable {
    return subscribe(this.dataListeners, listener);
  }

  onExit(listener: Listener<{ exitCode: number }>): Disposable {
    return subscribe(this.exitListeners, listener);
  }

  /** No further read until resume(); a read already out still delivers. */
  pause(): void {
    if (this.resumed || this.killed) return;
    this.resumed = new Promise((wake) => (this.wake = wake));
  }

  resume(): void {
    this.wake?.();
    this.resumed = this.wake = null;
  }

  async write(data: string): Promise<void> {
    try {
      await invoke("pty.write", { id: await this.started, data });
    } catch (error) {
      console.error("[Pty] Failed to write:", error);
    }
  }

  async resize(cols: number, rows: number): Promise<void> {
    try {
      await invoke("pty.resize", { id: await this.started, cols, rows });
    } catch (error) {
      console.error("[Pty] Failed to resize:", error);
    }
  }

  async kill(): Promise<void> {
    this.killed = true;
    this.resume();
    const id = await this.started;
    // An exited program is gone from the host already.
    if (!this.exited) await invoke("pty.kill", { id });
  }

  // A killed program's last output is still read, unseen: the host lets go of
  // a pseudo-terminal only once a read has met its end.
  private async readLoop(id: number): Promise<void> {
    for (;;) {
      if (this.resumed) {
        await this.resumed;
        continue;
      }
      let chunk: string;
      try {
        chunk = await invoke<string>("pty.read", { id });
      } catch (error) {
        // Once the exit is known the host may have forgotten the process
        // before this read reached it: that is the end of the output too.
        if (!this.exited && !String(error).includes("EOF")) console.error("[Pty] Read failed:", error);
        return;
      }
      if (this.killed) continue;
      for (const listener of [...this.dataListeners]) listener(chunk);
    }
  }

  private async waitForExit(id: number): Promise<void> {
    let exitCode: number;
    try {
      exitCode = await invoke<number>("pty.exitstatus", { id });
    } catch (error) {
      console.error("[Pty] Failed to get the exit status:", error);
      return;
    }
    this.exited = true;
    for (const listener of [...this.exitListeners]) listener({ exitCode });
  }
}

export function spawn(file: string, args: string[], options: PtySpawnOptions): PtyProcess {
  return new PtyProcess(
    invoke<number>("pty.spawn", {
      file,
      args,
      cols: options.cols,
      rows: options.rows,
      cwd: options.cwd ?? null,
      env: options.env ?? null,
    }),
  );
}

/** The session the host makes or finds for this request. */
export interface SessionRequest {
  name: string;
  cwd: string;
  cols: number;
  rows: number;
  tmuxSessionName: string;
  agentType: string;
  conversation: { resume?: string; after?: string; firstPrompt?: string };
  host?: string;
}

/**
 * An agent's tmux client, in one call: the host makes or finds the session,
 * builds the client's command and the login shell's environment, and spawns
 * it. Rejects with the host's error value when any of that fails.
 */
export function spawnSession(request: SessionRequest): PtyProcess {
  return new PtyProcess(invoke<number>("pty.spawn_session", { request }));
}
