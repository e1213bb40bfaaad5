// The reference of the terminal benchmarks: the shell the page would start,
// in a session of the app's own tmux server, driven by a plain client
// (bench/pty_echo.cpp) instead of the page's terminal.
import { spawnSync } from "node:child_process";
import { join, resolve } from "node:path";
import type { App } from "../e2e/harness";

const root = resolve(import.meta.dirname, "..");
const program = join(process.env.KESTRUM_BENCH_BUILD ?? join(root, "build"), "bench_pty_echo");

export interface PlainClient {
  env: Record<string, string>;
  /** The live terminal widget's size, "colsxrows", so both draw the same screen. */
  size: string;
  cwd: string;
}

/** The environment the page gives its own tmux client in `cwd`, and the widget's size; needs a terminal shown. */
export async function plainClientFor(app: App, cwd: string): Promise<PlainClient> {
  const env = {
    ...(await app.invoke<Record<string, string>>("get_terminal_env", { cwd, additionalEnv: null })),
    TMUX_TMPDIR: app.env.TMUX_TMPDIR!,
  };
  const size = await app.driver.executeScript<string>(
    "return window.kestrumLiveTerminal.cols + 'x' + window.kestrumLiveTerminal.rows",
  );
  return { env, size, cwd };
}

/** Runs the plain client in tmux session `session` with `mode` (pty_echo's arguments); returns what it reports. */
export function runPlainClient<T>(client: PlainClient, session: string, ...mode: string[]): T {
  const run = spawnSync(program, [client.size, ...mode, "tmux", "-f", "/dev/null", "new-session", "-A", "-s", session], {
    env: client.env,
    cwd: client.cwd,
    encoding: "utf8",
  });
  if (run.status !== 0) throw new Error(`plain tmux client failed: ${run.stderr}`);
  return JSON.parse(run.stdout);
}
