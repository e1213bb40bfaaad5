// One run of an agent program for the rig: a fresh HOME and project folder,
// the stand-in API, and the program in a session of the rig's own tmux server.
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { agentEnvironment, writeClaudeSettings, writeCodexSettings } from "./agentHome";
import { assertLoopbackOnly, endNamespaceProcesses } from "./privateNetwork";
import { startStandInApi, type StandInApi } from "./standInApi";
import { TmuxServer } from "./tmuxServer";

const root = resolve(import.meta.dirname, "..");
const SESSION = "agent";
const KEY_EFFECT_MS = 3000;
const KEY_ATTEMPTS = 5;

export type Program = "claude" | "codex";

export class AgentRun {
  private constructor(
    readonly program: Program,
    readonly api: StandInApi,
    readonly tmux: TmuxServer,
    private readonly dir: string,
  ) {}

  static async start(program: Program): Promise<AgentRun> {
    assertLoopbackOnly();
    const api = await startStandInApi();
    const dir = mkdtempSync(join(tmpdir(), `kestrum-rig-${program}-`));
    const home = join(dir, "home");
    const project = join(dir, "project");
    const tmuxDir = join(dir, "tmux");
    for (const folder of [home, project, tmuxDir]) mkdirSync(folder, { recursive: true, mode: 0o700 });
    // Both programs ask about trusting a folder that is a repository.
    spawnSync("git", ["init", "-q", project]);
    const settings = { home, project, apiUrl: api.url, trusted: false };
    writeClaudeSettings(settings);
    writeCodexSettings(settings);
    const tmux = new TmuxServer({ ...agentEnvironment(home, api.url), TMUX_TMPDIR: tmuxDir });
    tmux.startSession(SESSION, project, [join(root, "node_modules/.bin", program)]);
    return new AgentRun(program, api, tmux, dir);
  }

  screen(): string {
    return this.tmux.capture(SESSION);
  }

  foregroundCommand(): string {
    return this.tmux.foregroundCommand(SESSION);
  }

  waitFor(what: string, holds: (screen: string) => boolean): Promise<string> {
    return this.tmux.waitFor(SESSION, what, holds);
  }

  async keys(...keys: string[]): Promise<void> {
    await this.tmux.waitForRawInput(SESSION);
    this.tmux.sendKeys(SESSION, keys);
  }

  /**
   * Sends keys until the screen shows their effect: a program that has just
   * drawn its first screen may not read keys yet, and drops those it gets.
   */
  async keysUntil(what: string, holds: (screen: string) => boolean, ...keys: string[]): Promise<void> {
    await this.tmux.waitForRawInput(SESSION);
    for (let attempt = 1; ; attempt++) {
      this.tmux.sendKeys(SESSION, keys);
      try {
        await this.tmux.waitFor(SESSION, what, holds, KEY_EFFECT_MS);
        return;
      } catch (error) {
        if (attempt === KEY_ATTEMPTS) throw error;
      }
    }
  }

  /** Types a message and sends it once the input line shows it. */
  async submit(text: string): Promise<void> {
    await this.tmux.waitForRawInput(SESSION);
    this.tmux.sendKeys(SESSION, [text], { literal: true });
    await this.waitFor(`"${text}" typed`, (screen) => screen.includes(text));
    await this.keys("Enter");
  }

  /** Ends the tmux server and every process left in the namespace (Codex leaves a daemon), then removes the folders. */
  async end(): Promise<void> {
    await this.tmux.kill();
    await endNamespaceProcesses();
    await this.api.close();
    rmSync(this.dir, { recursive: true, force: true, maxRetries: 5 });
  }
}
