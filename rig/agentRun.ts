// One run of an agent program for the rig: a fresh HOME and project folder,
// the stand-in API, and the program in a session of the rig's own tmux server.
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { agentEnvironment, writeClaudeSettings, writeCodexSettings } from "./agentHome";
import { assertLoopbackOnly, endNamespaceProcesses } from "./privateNetwork";
import { ControlStandIn } from "./controlStandIn";
import { startStandInApi, type StandInApi } from "./standInApi";
import { statusHookArgs } from "./statusHooks";
import { TmuxServer } from "./tmuxServer";

const root = resolve(import.meta.dirname, "..");
export const SESSION = "agent";
const KEY_EFFECT_MS = 3000;
const KEY_ATTEMPTS = 5;

export type Program = "claude" | "codex";
/** The kestrum-ctl the app's build puts beside the app, which the programs' hooks run. */
export const REPORTER = join(root, "build/kestrum-ctl");

export class AgentRun {
  private constructor(
    readonly program: Program,
    readonly api: StandInApi,
    readonly tmux: TmuxServer,
    private readonly dir: string,
    /** With `reporting`: the control socket the program's hooks report to. */
    readonly control?: ControlStandIn,
  ) {}

  /**
   * `trusted`: the project folder is one the program was told to trust, so it
   * does not ask. `reporting`: the program starts with the hooks the app
   * gives it, which report its events to a control socket of the run's own.
   */
  static async start(program: Program, trusted: boolean, { reporting = false } = {}): Promise<AgentRun> {
    assertLoopbackOnly();
    const api = await startStandInApi();
    const dir = mkdtempSync(join(tmpdir(), `kestrum-rig-${program}-`));
    const home = join(dir, "home");
    const project = join(dir, "project");
    const tmuxDir = join(dir, "tmux");
    const runtime = join(dir, "runtime");
    for (const folder of [home, project, tmuxDir, runtime]) mkdirSync(folder, { recursive: true, mode: 0o700 });
    // Both programs ask about trusting a folder that is a repository.
    spawnSync("git", ["init", "-q", project]);
    const settings = { home, project, apiUrl: api.url, trusted };
    writeClaudeSettings(settings);
    writeCodexSettings(settings);
    const tmux = new TmuxServer({ ...agentEnvironment(home, api.url), TMUX_TMPDIR: tmuxDir, XDG_RUNTIME_DIR: runtime });
    const control = reporting ? await ControlStandIn.start(runtime) : undefined;
    const hooks = reporting ? statusHookArgs(program, REPORTER, SESSION) : [];
    tmux.startSession(SESSION, project, [join(root, "node_modules/.bin", program), ...hooks]);
    return new AgentRun(program, api, tmux, dir, control);
  }

  /** The environment the rig's tmux commands run with. */
  get tmuxEnv(): NodeJS.ProcessEnv {
    return this.tmux.env;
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

  choose(option: string, gone: (screen: string) => boolean): Promise<void> {
    return this.tmux.choose(SESSION, option, gone);
  }

  /** Presses `key` again until the screen shows what it does: Codex can take a key that follows typed text closely as part of a paste. */
  async pressUntil(key: string, what: string, holds: (screen: string) => boolean): Promise<void> {
    for (let attempt = 1; ; attempt++) {
      this.tmux.sendKeys(SESSION, [key]);
      const shown = await this.tmux.waitFor(SESSION, what, holds, KEY_EFFECT_MS).then(() => true, () => false);
      if (shown) return;
      if (attempt === KEY_ATTEMPTS) throw new Error(`${what} never showed; last screen:\n${this.screen()}`);
    }
  }

  /** Types a message, sends it once the input line shows it, and sends Enter again until the stand-in has a request carrying it. */
  async submit(text: string): Promise<void> {
    await this.tmux.waitForRawInput(SESSION);
    this.tmux.sendKeys(SESSION, [text], { literal: true });
    await this.waitFor(`"${text}" typed`, (screen) => screen.includes(text));
    // Codex can take an Enter that follows typed text closely as part of a paste.
    for (let attempt = 1; ; attempt++) {
      this.tmux.sendKeys(SESSION, ["Enter"]);
      const arrived = await Promise.race([
        this.api.receivedText(text).then(() => true),
        new Promise<boolean>((done) => setTimeout(() => done(false), KEY_EFFECT_MS)),
      ]);
      if (arrived) return;
      if (attempt === KEY_ATTEMPTS) throw new Error(`"${text}" never reached the stand-in; last screen:\n${this.screen()}`);
    }
  }

  /** Ends the tmux server and every process left in the namespace (Codex leaves a daemon), then removes the folders. */
  async end(): Promise<void> {
    await this.tmux.kill();
    await endNamespaceProcesses();
    await this.api.close();
    await this.control?.close();
    rmSync(this.dir, { recursive: true, force: true, maxRetries: 5 });
  }
}
