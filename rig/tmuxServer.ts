// A tmux server of the rig's own (its own TMUX_TMPDIR), started inside the
// private namespace, so the programs it starts live there too.
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";

export const COLS = 200;
export const ROWS = 60;
// Guards against a hang, never a measure of speed.
const WAIT_LIMIT_MS = 60_000;
const KEY_EFFECT_MS = 3000;

export class TmuxServer {
  constructor(readonly env: NodeJS.ProcessEnv) {}

  run(...args: string[]): string {
    const result = spawnSync("tmux", ["-f", "/dev/null", ...args], { env: this.env, encoding: "utf8" });
    if (result.status !== 0) throw new Error(`tmux ${args[0]} failed: ${result.stderr.trim()}`);
    return result.stdout;
  }

  startSession(name: string, cwd: string, command: string[]): void {
    this.run("new-session", "-d", "-s", name, "-x", String(COLS), "-y", String(ROWS), "-c", cwd, "--", ...command);
  }

  /** Keys as tmux names them ("Enter", "Down") or literal text with `literal`. */
  sendKeys(name: string, keys: string[], { literal = false } = {}): void {
    this.run("send-keys", "-t", `=${name}:`, ...(literal ? ["-l"] : []), "--", ...keys);
  }

  /** The pane's text as the app's snapshot reads it. */
  capture(name: string): string {
    return this.run("capture-pane", "-p", "-J", "-t", `=${name}:`);
  }

  foregroundCommand(name: string): string {
    return this.run("display-message", "-p", "-t", `=${name}:`, "#{pane_current_command}").trim();
  }

  /**
   * Waits until the program has put its terminal in raw mode: keys sent
   * before that sit in the line buffer, which the switch to raw mode drops.
   */
  async waitForRawInput(name: string): Promise<void> {
    const tty = this.run("display-message", "-p", "-t", `=${name}:`, "#{pane_tty}").trim();
    const raw = () => / -icanon /.test(` ${spawnSync("stty", ["-F", tty, "-a"], { encoding: "utf8" }).stdout.replace(/\s+/g, " ")} `);
    const deadline = Date.now() + WAIT_LIMIT_MS;
    while (!raw()) {
      if (Date.now() > deadline) throw new Error(`the program in ${name} never read its keys one by one`);
      await new Promise((next) => setTimeout(next, 50));
    }
  }

  /**
   * Answers a dialog with the option of that text: Enter once the option is
   * marked, Down until it is, each key once the screen has taken the last
   * one. A program that has just started may drop keys or draw its dialog
   * anew, so the screen, not the keys sent, says what comes next.
   */
  async choose(name: string, option: string, gone: (text: string) => boolean): Promise<void> {
    const marked = new RegExp(`[❯›]\\s*(?:\\d+\\.\\s+)?${option.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}`);
    const deadline = Date.now() + WAIT_LIMIT_MS;
    for (let screen = this.capture(name); !gone(screen); ) {
      if (Date.now() > deadline) throw new Error(`could not choose "${option}"; last screen:\n${screen}`);
      await this.waitForRawInput(name);
      this.sendKeys(name, [marked.test(screen) ? "Enter" : "Down"]);
      const before = screen;
      screen = await this.waitFor(name, "the key taken", (text) => text !== before || gone(text), KEY_EFFECT_MS).catch(() => this.capture(name));
    }
  }

  /** Polls the pane until `holds` accepts its text; returns that text. */
  async waitFor(name: string, what: string, holds: (text: string) => boolean, limitMs = WAIT_LIMIT_MS): Promise<string> {
    const deadline = Date.now() + limitMs;
    for (;;) {
      const text = this.capture(name);
      if (holds(text)) return text;
      if (Date.now() > deadline) throw new Error(`pane never showed ${what}; last screen:\n${text}`);
      await new Promise((next) => setTimeout(next, 50));
    }
  }

  /** Ends the server and waits until its process is gone. */
  async kill(): Promise<void> {
    let pid = 0;
    try {
      pid = Number(this.run("display-message", "-p", "#{pid}").trim());
      this.run("kill-server");
    } catch {
      return;
    }
    const deadline = Date.now() + WAIT_LIMIT_MS;
    while (pid && existsSync(`/proc/${pid}`) && Date.now() < deadline) await new Promise((next) => setTimeout(next, 20));
  }
}
