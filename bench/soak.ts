// A day's work, compressed: the real app for 30 minutes with 20 agents in 4
// workspaces (shells and the soak stand-ins of Claude Code and Codex, one
// workspace on a loopback sshd of its own). Each agent alternates bursts of
// output, quiet, questions answered through the window, and (the shells)
// exits and starts again; the window switches agents every few seconds. Every
// few minutes the app is killed or quits with "Keep Running & Quit" and is
// started again on the same storage and tmux; the remote workspace's tmux
// server is killed once and the sshd stopped and started once. Samples every
// 30 s give memory (PSS) slopes, the host's descriptors and threads, host-call
// and status-poll costs; the status dots are compared with what was driven,
// notifications with the questions asked out of sight, and after every start
// the window's agents, tasks, conversations and the tmux sessions with what
// there should be.
//
// Usage: node --import tsx bench/soak.ts [--minutes 30] [--restart-every 5]
// (after scripts/build-automation)
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { parseArgs } from "node:util";
import { By } from "selenium-webdriver";
import { Desktop } from "../e2e/desktop";
import { App, endTmuxServer, removeFolder, startDisplay, type Display } from "../e2e/harness";
import { pressEscapeIn, pressInMainWindow } from "../e2e/nativeWindows";
import { SSH_ALIAS, SshServer } from "../e2e/sshServer";
import { keepStorageIn } from "../e2e/suite";
import {
  UI_LIMIT_MS,
  addAgent,
  addRemoteWorkspace,
  addWorkspace,
  agentRow,
  click,
  createTask,
  dialogGone,
  selectWorkspace,
  terminalRuns,
  typeInTerminal,
} from "../e2e/ui";

const { values: options } = parseArgs({
  options: { minutes: { type: "string", default: "30" }, "restart-every": { type: "string", default: "5" } },
});
const RUN_MS = Number(options.minutes) * 60_000;
const RESTART_MS = Number(options["restart-every"]) * 60_000;
const SAMPLE_MS = 30_000;
const STATUS_CHECK_MS = 2_000;
const SWITCH_MS = 4_000;
// A state must have held this long before the dot is held to it: the background poll runs every 3 s.
const SETTLE_MS = 8_000;
// A question waits this long out of sight before it is answered through the window.
const ANSWER_AFTER_MS = 10_000;
// An exited shell is started again after this long.
const RESTART_AGENT_AFTER_MS = 12_000;
// Before a restart nothing new is begun, so no question is open across it.
const DRAIN_MS = 25_000;
const REMOTE_FOLDER = "remote";
// A call into the window that has not answered in this long is stuck: the app
// or its driver hangs, and WebDriver waits for an answer without end.
const STALL_MS = 180_000;
const programs = resolve(import.meta.dirname, "../e2e/programs");

type Kind = "shell" | "claude" | "codex";
type Driven = "idle" | "busy" | "waiting" | "gone" | "unreachable";
const LABEL: Record<Driven, string> = {
  idle: "Idle",
  busy: "Busy",
  waiting: "Waiting for input",
  gone: "Terminated",
  unreachable: "Host unreachable",
};
const TYPE_LABEL: Record<Kind, string> = { shell: "Terminal", claude: "Claude Code CLI", codex: "OpenAI Codex CLI" };

interface Agent {
  id: string;
  workspace: string;
  task: string;
  kind: Kind;
  remote: boolean;
  state: Driven;
  since: number;
  nextAction: number;
  /** The question open now, and when it was asked. */
  question?: string;
  askedAt?: number;
  /** How a running burst is seen to have ended. */
  done?: () => boolean;
  conversation?: string;
}

// A small seeded generator: every run drives the same day.
let seed = 20261217;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const between = (low: number, high: number) => low + Math.floor(random() * (high - low + 1));
const pick = <T>(items: T[]): T => items[Math.floor(random() * items.length)]!;
const sleep = (ms: number) => new Promise((next) => setTimeout(next, ms));
const now = () => Date.now();

// ---------------------------------------------------------------- processes

function stat(pid: number): string[] | null {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    return [text.slice(text.indexOf("(") + 1, text.lastIndexOf(")")), ...text.slice(text.lastIndexOf(")") + 2).split(" ")];
  } catch {
    return null;
  }
}

function pss(pid: number): number {
  try {
    return Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))?.[1] ?? 0);
  } catch {
    return 0;
  }
}

/** A process's PSS (KiB) by the kind of its mappings: what grows tells the JS and malloc heaps from graphics buffers and files. */
function pssByKind(pid: number): Record<string, number> {
  const kinds: Record<string, number> = {};
  let kind = "anonymous";
  try {
    for (const line of readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
      const mapping = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$/.exec(line);
      if (mapping) {
        const name = mapping[1]!;
        kind = !name ? "anonymous" : name === "[heap]" ? "[heap]" : name.startsWith("/dev/") || name.startsWith("/memfd:") || name.includes("SharedMemory") ? "shared or device" : name.startsWith("[") ? "other" : "files";
        continue;
      }
      const value = /^Pss:\s+(\d+)/.exec(line);
      if (value) kinds[kind] = (kinds[kind] ?? 0) + Number(value[1]);
    }
  } catch {
    // ended meanwhile
  }
  return kinds;
}

function cpuMs(pid: number): number {
  const fields = stat(pid);
  // utime and stime, fields 14 and 15, in clock ticks of 10 ms.
  return fields ? (Number(fields[12]) + Number(fields[13])) * 10 : 0;
}

function allProcesses(): { pid: number; name: string; ppid: number; pgrp: number }[] {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const fields = stat(Number(entry));
    if (!fields || fields[1] === "Z") continue;
    found.push({ pid: Number(entry), name: fields[0]!, ppid: Number(fields[2]), pgrp: Number(fields[3]) });
  }
  return found;
}

function descendants(root: number, processes: ReturnType<typeof allProcesses>): number[] {
  const out: number[] = [];
  const pending = [root];
  while (pending.length) {
    const pid = pending.pop()!;
    for (const child of processes) if (child.ppid === pid) (out.push(child.pid), pending.push(child.pid));
  }
  return out;
}

const fdCount = (pid: number) => {
  try {
    return readdirSync(`/proc/${pid}/fd`).length;
  } catch {
    return 0;
  }
};
const threadCount = (pid: number) => {
  try {
    return Number(/^Threads:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);
  } catch {
    return 0;
  }
};

// ---------------------------------------------------------------- figures

const percentile = (values: number[], p: number) => {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))]!;
};

/** Least-squares slope of y over t (hours) with an offset of its own for each run: growth within runs, not the restarts' drops. */
function pooledSlope(points: { run: number; t: number; y: number }[]): number {
  const runs = new Map<number, { t: number; y: number }[]>();
  for (const p of points) (runs.get(p.run) ?? runs.set(p.run, []).get(p.run)!).push(p);
  let num = 0;
  let den = 0;
  for (const run of runs.values()) {
    if (run.length < 2) continue;
    const mt = run.reduce((s, p) => s + p.t, 0) / run.length;
    const my = run.reduce((s, p) => s + p.y, 0) / run.length;
    for (const p of run) {
      num += (p.t - mt) * (p.y - my);
      den += (p.t - mt) ** 2;
    }
  }
  return den === 0 ? NaN : num / den;
}

// ---------------------------------------------------------------- the page

// Installs a cheap host call every 500 ms, each once the one before answered; their round trips pile up in the page.
// It also keeps a weak reference to each terminal widget the page shows, to
// count how many the page still holds after it let them go.
const PROBE_SCRIPT = `
if (!window.__soakProbe) {
  window.__soakProbe = { trips: [], lags: [], widgets: [], seen: new WeakSet() };
  setInterval(() => {
    const widget = window.kestrumLiveTerminal;
    if (widget && !window.__soakProbe.seen.has(widget)) {
      window.__soakProbe.seen.add(widget);
      window.__soakProbe.widgets.push(new WeakRef(widget));
    }
  }, 250);
  const ipc = window.webkit.messageHandlers.ipc;
  (async () => {
    for (;;) {
      const sent = performance.now();
      await ipc.postMessage(JSON.stringify({ cmd: "app.version", args: {} }));
      window.__soakProbe.trips.push(performance.now() - sent);
      // How late a timer of the page runs: the part of a round trip the page's own work takes.
      const due = performance.now();
      await new Promise((next) => setTimeout(next, 0));
      window.__soakProbe.lags.push(performance.now() - due);
      await new Promise((next) => setTimeout(next, 500));
    }
  })();
}`;
const TAKE_TRIPS = "const probe = window.__soakProbe ?? { trips: [], lags: [] }; const taken = { trips: probe.trips, lags: probe.lags }; probe.trips = []; probe.lags = []; return taken;";

// The page's own counts: elements, the widgets it made and still holds, the shown widget's lines.
const COUNTERS_SCRIPT = `
const probe = window.__soakProbe;
const widget = window.kestrumLiveTerminal;
return {
  nodes: document.getElementsByTagName("*").length,
  made: probe ? probe.widgets.length : 0,
  held: probe ? probe.widgets.filter((ref) => ref.deref()).length : 0,
  lines: widget ? widget.buffer.normal.length : 0,
};`;

// One background status poll of the local agents as the session monitor makes it: which live, then their screens.
const POLL_SCRIPT = `
const [names, done] = arguments;
const ipc = window.webkit.messageHandlers.ipc;
const call = async (cmd, args) => { const raw = await ipc.postMessage(JSON.stringify({ cmd, args })); return (typeof raw === "string" ? JSON.parse(raw) : raw).ok; };
const start = performance.now();
call("check_tmux_sessions_batch", { sessionNames: names })
  .then((live) => call("get_tmux_pane_snapshots_batch", { sessionNames: live ?? [] }))
  .then(() => done(performance.now() - start), (error) => done(-1));`;

const ROWS_SCRIPT = `
return [...document.querySelectorAll("[data-agent-id]")].map((row) => ({
  id: row.getAttribute("data-agent-id"),
  status: row.querySelector('[role="img"]')?.getAttribute("aria-label") ?? null,
  conversation: row.getAttribute("data-conversation") ?? "",
}));`;

interface Probed {
  trips: number[];
  lags: number[];
}

interface Row {
  id: string;
  status: string | null;
  conversation: string;
}

// ---------------------------------------------------------------- the soak

class Soak {
  readonly agents: Agent[] = [];
  app!: App;
  run = 0;
  private shown = "";
  private currentWorkspace = "";
  private questionCount = 0;
  readonly questions: { text: string; agent: string; askedAt: number; seen?: boolean }[] = [];
  private readonly samples: Record<string, number | string>[] = [];
  private readonly pssPoints = new Map<string, { run: number; t: number; y: number }[]>();
  private readonly trips: number[] = [];
  private readonly lags: number[] = [];
  private readonly tripsBySample: number[] = [];
  private readonly pollCosts: number[] = [];
  private readonly counters: { run: number; nodes: number; made: number; held: number; lines: number }[] = [];
  private agreement = { agree: 0, checked: 0, wrong: new Map<string, number>() };
  private readonly lost = { agents: 0, records: 0, sessions: 0, conversations: 0, notes: [] as string[] };
  private runStarted = 0;
  private readonly start = now();
  private lastCpu = new Map<string, { at: number; ms: number; pid: number }>();
  private cpuPerMinute = new Map<string, number[]>();
  private sshdDown = false;
  /** What the drive is doing, and since when: the watchdog's view. */
  doing = "starting";
  progressAt = now();
  readonly mishaps: string[] = [];
  /** An outage of the remote workspace is near: its agents begin nothing new. */
  remoteDraining = false;

  constructor(
    private readonly display: Display,
    private readonly desktop: Desktop,
    private readonly host: SshServer,
    private readonly place: { dir: string; home: string; storage: string; tmux: string },
  ) {}

  prepare = (env: NodeJS.ProcessEnv) => {
    keepStorageIn(this.place.storage, env);
    env.HOME = this.place.home;
    env.TMUX_TMPDIR = this.place.tmux;
    env.DBUS_SESSION_BUS_ADDRESS = this.desktop.address;
  };

  note(doing: string): void {
    this.doing = doing;
    this.progressAt = now();
  }

  /** Ends every WebDriver this process started, with what runs under it: a call stuck on it fails. */
  endDrivers(): void {
    const processes = allProcesses();
    for (const driver of processes.filter((p) => p.ppid === process.pid && p.name === "WebKitWebDriver"))
      for (const pid of [...descendants(driver.pid, processes), driver.pid])
        try {
          process.kill(pid, "SIGKILL");
        } catch {
          // gone meanwhile
        }
  }

  /** After a failure or a stall: the app goes, and a new one starts on the same storage and tmux. */
  async recover(error: unknown): Promise<void> {
    this.mishaps.push(`${this.elapsed()} while ${this.doing}: ${String(error).split("\n")[0]}`);
    console.log(`${this.elapsed()} FAILED while ${this.doing}: ${String(error).split("\n")[0]}; starting the app again`);
    this.endDrivers();
    await this.app?.close({ keepTmuxServer: true }).catch(() => {});
    for (let attempt = 1; ; attempt++) {
      try {
        await this.startApp();
        await this.checkNothingLost();
        return;
      } catch (again) {
        this.endDrivers();
        if (attempt === 3) throw again;
        this.mishaps.push(`${this.elapsed()} start ${attempt} after it failed: ${String(again).split("\n")[0]}`);
      }
    }
  }

  async startApp(): Promise<void> {
    this.note("starting the app");
    this.app = await App.start({ display: this.display, prepare: this.prepare });
    this.run++;
    this.runStarted = now();
    this.currentWorkspace = "";
    await this.app.driver.executeScript(PROBE_SCRIPT);
    await this.readShown();
  }

  // ------------------------------------------------------------ tmux

  tmuxOf(agent: Agent, ...args: string[]) {
    return agent.remote ? this.host.tmux(...args) : this.app.tmux(...args);
  }

  send(agent: Agent, line: string): void {
    this.tmuxOf(agent, "send-keys", "-t", `=${agent.id}:`, "-l", line);
    this.tmuxOf(agent, "send-keys", "-t", `=${agent.id}:`, "Enter");
  }

  screen(agent: Agent): string {
    return this.tmuxOf(agent, "capture-pane", "-p", "-t", `=${agent.id}:`).stdout ?? "";
  }

  foreground(agent: Agent): string {
    return (this.tmuxOf(agent, "display-message", "-p", "-t", `=${agent.id}:`, "#{pane_current_command}").stdout ?? "").trim();
  }

  liveSessions(): Set<string> {
    const list = (result: { stdout: string | null }) => (result.stdout ?? "").split("\n").filter(Boolean);
    return new Set([
      ...list(this.app.tmux("list-sessions", "-F", "#{session_name}")),
      ...(this.sshdDown ? [] : list(this.host.tmux("list-sessions", "-F", "#{session_name}"))),
    ]);
  }

  // ------------------------------------------------------------ the window

  async showWorkspace(name: string): Promise<void> {
    if (this.currentWorkspace === name) return;
    await selectWorkspace(this.app, name);
    this.currentWorkspace = name;
    await this.readShown();
  }

  /** The agent whose terminal the window shows, if any: a workspace or a start may bring one back. */
  async readShown(): Promise<void> {
    const tabs = await this.app.driver.findElements(By.css('[data-agent-tab][aria-selected="true"]'));
    this.shown = tabs.length ? ((await tabs[0]!.getAttribute("data-agent-tab")) ?? "") : "";
    // A question the window happened to show before its answer was due was seen, and is told of by no notification.
    const shown = this.agents.find((agent) => agent.id === this.shown && agent.state === "waiting");
    const question = shown && this.questions.find((q) => q.agent === shown.id && q.askedAt === shown.askedAt);
    if (question && now() - question.askedAt < ANSWER_AFTER_MS) question.seen = true;
  }

  async select(agent: Agent): Promise<void> {
    await this.showWorkspace(agent.workspace);
    await click(this.app, agentRow(agent.id));
    this.shown = agent.id;
  }

  async rows(): Promise<Row[]> {
    return this.app.driver.executeScript<Row[]>(ROWS_SCRIPT);
  }

  // ------------------------------------------------------------ building

  async build(): Promise<void> {
    const app = this.app;
    const layout: { name: string; remote: boolean; kinds: Kind[] }[] = [
      { name: "alpha", remote: false, kinds: ["shell", "shell", "shell", "claude", "codex"] },
      { name: "beta", remote: false, kinds: ["claude", "shell", "shell", "codex", "shell"] },
      { name: "gamma", remote: false, kinds: ["codex", "shell", "claude", "shell", "shell"] },
      { name: REMOTE_FOLDER, remote: true, kinds: ["shell", "shell", "shell", "shell", "shell"] },
    ];
    for (const workspace of layout) {
      if (workspace.remote) {
        mkdirSync(join(this.host.remoteHome, REMOTE_FOLDER), { recursive: true });
        await addRemoteWorkspace(app, SSH_ALIAS, `~/${REMOTE_FOLDER}`);
        await dialogGone(app);
      } else {
        await addWorkspace(app, join(this.place.home, "projects", workspace.name));
      }
      await selectWorkspace(app, workspace.name);
      this.currentWorkspace = workspace.name;
      const task = `Soak ${workspace.name}`;
      for (const [i, kind] of workspace.kinds.entries()) {
        const id =
          i === 0
            ? await createTask(app, task, TYPE_LABEL[kind])
            : await addAgent(app, task, `${workspace.name}-${kind}-${i}`, TYPE_LABEL[kind]);
        this.shown = id;
        this.agents.push({ id, workspace: workspace.name, task, kind, remote: workspace.remote, state: "idle", since: now(), nextAction: now() + between(5_000, 30_000) });
      }
    }
  }

  // ------------------------------------------------------------ driving

  setState(agent: Agent, state: Driven): void {
    agent.state = state;
    agent.since = now();
  }

  begin(agent: Agent, draining: boolean): void {
    if (draining || (agent.remote && (this.sshdDown || this.remoteDraining))) return;
    const roll = random();
    if (roll < 0.45) {
      const seconds = between(3, 12);
      const kilobytes = between(1024, 4096);
      if (agent.kind === "shell") {
        this.send(agent, `base64 -w 100 /dev/urandom | head -c ${kilobytes}K; sleep ${seconds}`);
        agent.done = () => /^-?bash$/.test(this.foreground(agent));
      } else {
        this.send(agent, `work ${seconds} ${kilobytes}`);
        agent.done = () => this.screen(agent).includes(`Done: work ${seconds} ${kilobytes}`);
      }
      this.setState(agent, "busy");
    } else if (roll < 0.7 && agent.id !== this.shown) {
      const text = `Proceed with step ${++this.questionCount}?`;
      this.send(agent, agent.kind === "shell" ? `read -p "${text} (y/n) " answer` : `ask ${text}`);
      agent.question = agent.kind === "shell" ? `${text} (y/n)` : text;
      agent.askedAt = now();
      this.questions.push({ text: agent.question, agent: agent.id, askedAt: agent.askedAt });
      this.setState(agent, "waiting");
    } else if (roll < 0.78 && agent.kind === "shell" && agent.id !== this.shown) {
      this.send(agent, "exit");
      this.setState(agent, "gone");
    }
    agent.nextAction = now() + between(5_000, 40_000);
  }

  /** The user answers a question it was not looking at, or starts an ended shell again, through the window. */
  async attend(agent: Agent): Promise<void> {
    this.note(`attending to ${agent.id} (${agent.state})`);
    if (agent.state === "waiting") {
      await this.select(agent);
      await terminalRuns(this.app, agent.id);
      await typeInTerminal(this.app, agent.kind === "shell" ? "y\n" : "1\n");
      agent.question = undefined;
      this.setState(agent, "idle");
    } else if (agent.state === "gone") {
      await this.select(agent);
      await terminalRuns(this.app, agent.id);
      await this.app.driver.wait(async () => this.liveSessions().has(agent.id), UI_LIMIT_MS, `${agent.id} never started again`);
      this.setState(agent, "idle");
    }
  }

  async step(draining: boolean): Promise<void> {
    for (const agent of this.agents) {
      if (agent.state === "busy" && agent.done?.()) {
        agent.done = undefined;
        this.setState(agent, "idle");
      }
      if (agent.state === "idle" && now() >= agent.nextAction) this.begin(agent, draining);
    }
    for (const agent of this.agents) {
      if (agent.remote && this.sshdDown) continue;
      const due =
        (agent.state === "waiting" && now() - agent.askedAt! >= ANSWER_AFTER_MS) ||
        (agent.state === "gone" && now() - agent.since >= (draining ? 0 : RESTART_AGENT_AFTER_MS));
      if (due) await this.attend(agent);
    }
  }

  async switchAgent(): Promise<void> {
    this.note("switching agents");
    const candidates = this.agents.filter((agent) => (agent.state === "idle" || agent.state === "busy") && !(agent.remote && this.sshdDown));
    if (candidates.length) await this.select(pick(candidates));
  }

  async checkStatuses(): Promise<void> {
    this.note("reading the status dots");
    const byId = new Map(this.agents.map((agent) => [agent.id, agent]));
    for (const row of await this.rows()) {
      const agent = byId.get(row.id);
      // The drive looks again before it judges: a burst may have ended since its last look.
      if (agent?.state === "busy" && agent.done?.()) {
        agent.done = undefined;
        this.setState(agent, "idle");
      }
      if (!agent || now() - agent.since < SETTLE_MS || now() - this.runStarted < SETTLE_MS) continue;
      // An open question on screen reads waiting, but the user is answering it.
      this.agreement.checked++;
      if (row.status === LABEL[agent.state]) this.agreement.agree++;
      else {
        const key = `${agent.kind}${agent.remote ? " (remote)" : ""}: drove ${agent.state}, read ${row.status}`;
        const times = (this.agreement.wrong.get(key) ?? 0) + 1;
        this.agreement.wrong.set(key, times);
        // The first of each kind is shown with its screen, to tell the app's fault from the drive's.
        if (times === 1 && !this.sshdDown) {
          const tail = this.screen(agent).split("\n").filter((line) => line.trim()).slice(-6).join("\n    ");
          console.log(`${this.elapsed()} ${agent.id} ${key}; in front: ${this.foreground(agent)}; screen ends:\n    ${tail}`);
        }
      }
    }
  }

  // ------------------------------------------------------------ checks after a start

  async checkNothingLost(): Promise<void> {
    this.note("checking that nothing was lost");
    const seen = new Map<string, Row>();
    for (const workspace of new Set(this.agents.map((agent) => agent.workspace))) {
      await this.showWorkspace(workspace);
      await this.app.driver.wait(
        async () => (await this.rows()).length >= this.agents.filter((agent) => agent.workspace === workspace).length,
        UI_LIMIT_MS,
      ).catch(() => {});
      const tasks = await this.app.driver.findElements(By.xpath(`//*[@data-task-id]//*[normalize-space()="Soak ${workspace}"]`));
      if (tasks.length === 0) this.noteLost("records", `run ${this.run}: task "Soak ${workspace}" missing`);
      for (const row of await this.rows()) seen.set(row.id, row);
    }
    const live = this.liveSessions();
    for (const agent of this.agents) {
      const row = seen.get(agent.id);
      if (!row) {
        this.noteLost("agents", `run ${this.run}: agent ${agent.id} (${agent.workspace}) missing from the window`);
        continue;
      }
      if (agent.conversation && row.conversation !== agent.conversation)
        this.noteLost("conversations", `run ${this.run}: ${agent.id} conversation ${agent.conversation} now "${row.conversation}"`);
      if (!agent.conversation && row.conversation) agent.conversation = row.conversation;
      if (agent.state !== "gone" && !live.has(agent.id) && !(agent.remote && this.sshdDown))
        this.noteLost("sessions", `run ${this.run}: session of ${agent.id} (${agent.workspace}) gone`);
    }
  }

  noteLost(kind: "agents" | "records" | "sessions" | "conversations", note: string): void {
    this.lost[kind]++;
    this.lost.notes.push(note);
    console.log(`LOST ${kind}: ${note}`);
  }

  async noteConversations(): Promise<void> {
    for (const row of await this.rows()) {
      const agent = this.agents.find((candidate) => candidate.id === row.id);
      if (agent && !agent.conversation && row.conversation) agent.conversation = row.conversation;
    }
  }

  // ------------------------------------------------------------ restarts and outages

  async restart(kind: "kill" | "quit"): Promise<void> {
    this.note(`restarting (${kind})`);
    const app = this.app;
    this.takeTrips(await app.driver.executeScript<Probed>(TAKE_TRIPS).catch(() => ({ trips: [], lags: [] })));
    if (kind === "kill") {
      process.kill(-Number(readFileSync(join(app.dir, "app.pid"), "utf8")), "SIGKILL");
    } else {
      await pressInMainWindow(app, "ctrl+q");
      await app.dialogs(1);
      await pressEscapeIn(app, "Quit Kestrum");
    }
    const status = await app.exitStatus();
    await app.close({ keepTmuxServer: true });
    console.log(`${this.elapsed()} ${kind === "kill" ? "killed (SIGKILL)" : `quit with Keep Running & Quit, status ${status}`}; starting again`);
    await this.startApp();
    await this.checkNothingLost();
  }

  async killRemoteTmux(): Promise<void> {
    console.log(`${this.elapsed()} killing the remote workspace's tmux server`);
    this.host.tmux("kill-server");
    for (const agent of this.agents) if (agent.remote) (agent.question = undefined, agent.done = undefined, this.setState(agent, "gone"));
  }

  async stopSshd(): Promise<void> {
    console.log(`${this.elapsed()} stopping sshd`);
    await this.host.stop();
    this.sshdDown = true;
    for (const agent of this.agents) if (agent.remote) (agent.question = undefined, agent.done = undefined, this.setState(agent, "unreachable"));
  }

  async startSshd(): Promise<void> {
    console.log(`${this.elapsed()} starting sshd again`);
    await this.host.resume();
    this.sshdDown = false;
    for (const agent of this.agents) {
      if (!agent.remote) continue;
      // What ran there meanwhile went on without the app: whatever it was, its screen shows it now.
      const alive = this.host.sessions().includes(agent.id);
      this.setState(agent, alive ? (/^-?bash$/.test(this.foreground(agent)) ? "idle" : "busy") : "gone");
      if (agent.state === "busy") agent.done = () => /^-?bash$/.test(this.foreground(agent));
    }
  }

  // ------------------------------------------------------------ samples

  elapsed(): string {
    const s = Math.round((now() - this.start) / 1000);
    return `[${String(Math.floor(s / 60)).padStart(2, "0")}:${String(s % 60).padStart(2, "0")}]`;
  }

  takeTrips({ trips, lags }: Probed): void {
    this.trips.push(...trips);
    this.lags.push(...lags);
    if (trips.length) this.tripsBySample.push(percentile(trips, 0.99));
  }

  addPss(name: string, t: number, kib: number): void {
    (this.pssPoints.get(name) ?? this.pssPoints.set(name, []).get(name)!).push({ run: name.startsWith("app ") ? this.run : 0, t, y: kib / 1024 });
  }

  noteCpu(name: string, pid: number): void {
    const ms = cpuMs(pid);
    const last = this.lastCpu.get(name);
    // A new process under the same name starts its count anew.
    if (last && last.pid === pid && ms >= last.ms) {
      const list = this.cpuPerMinute.get(name) ?? this.cpuPerMinute.set(name, []).get(name)!;
      list.push(((ms - last.ms) / (now() - last.at)) * 60_000);
    }
    this.lastCpu.set(name, { at: now(), ms, pid });
  }

  async sample(): Promise<void> {
    this.note("sampling");
    const app = this.app;
    const t = (now() - this.start) / 3_600_000;
    const warm = now() - this.start >= 5 * 60_000 && now() - this.runStarted >= 60_000;
    const processes = allProcesses();
    const hostPid = Number(readFileSync(join(app.dir, "app.pid"), "utf8"));
    const group = processes.filter((p) => p.pgrp === hostPid);
    const byName = new Map<string, number>();
    for (const p of group) byName.set(p.name, (byName.get(p.name) ?? 0) + pss(p.pid));
    const localTmux = Number(app.tmux("display-message", "-p", "#{pid}").stdout.trim());
    const remoteTmux = this.sshdDown ? 0 : Number(this.host.tmux("display-message", "-p", "#{pid}").stdout.trim());
    const sshdPid = existsSync(join(this.host.dir, "sshd.pid")) ? Number(readFileSync(join(this.host.dir, "sshd.pid"), "utf8")) : 0;
    const agentsPss = [localTmux, remoteTmux].filter(Boolean).flatMap((pid) => descendants(pid, processes)).reduce((s, pid) => s + pss(pid), 0);
    const entries: [string, number][] = [
      ...[...byName].map(([name, kib]) => [`app ${name}`, kib] as [string, number]),
      ["tmux server (local)", localTmux ? pss(localTmux) : 0],
      ["tmux server (remote)", remoteTmux ? pss(remoteTmux) : 0],
      ["sshd (and its sessions)", sshdPid ? pss(sshdPid) + descendants(sshdPid, processes).reduce((s, pid) => s + pss(pid), 0) : 0],
      ["agents' programs (sum)", agentsPss],
    ];
    if (warm) for (const [name, kib] of entries) if (kib > 0) this.addPss(name, t, kib);
    this.noteCpu("host", hostPid);
    if (localTmux) this.noteCpu("tmux server (local)", localTmux);

    this.takeTrips(await app.driver.executeScript<Probed>(TAKE_TRIPS));
    const local = this.agents.filter((agent) => !agent.remote).map((agent) => agent.id);
    for (let i = 0; i < 3; i++) {
      const cost = await app.driver.executeAsyncScript<number>(POLL_SCRIPT, local);
      if (cost >= 0) this.pollCosts.push(cost);
    }
    const counters = await app.driver.executeScript<{ nodes: number; made: number; held: number; lines: number }>(COUNTERS_SCRIPT);
    const webPid = group.find((p) => p.name.startsWith("WebKitWebProces"))?.pid;
    const webKinds = webPid ? pssByKind(webPid) : {};
    if (warm) for (const [kind, kib] of Object.entries(webKinds)) this.addPss(`app web process, ${kind}`, t, kib);
    if (warm) this.addPss("app host, by kind: anonymous", t, pssByKind(hostPid)["anonymous"] ?? 0);
    this.counters.push({ run: this.run, ...counters });
    const record: Record<string, number | string> = {
      at: this.elapsed(),
      run: this.run,
      fds: fdCount(hostPid),
      threads: threadCount(hostPid),
      hostMiB: Math.round((byName.get("kestrum") ?? 0) / 102.4) / 10,
      // The kernel keeps 15 characters of a program's name: WebKitWebProces.
      webMiB: Math.round([...byName].filter(([name]) => name.startsWith("WebKitWeb")).reduce((sum, [, kib]) => sum + kib, 0) / 102.4) / 10,
      tmuxMiB: Math.round(pss(localTmux) / 102.4) / 10,
      p99: Math.round(this.tripsBySample.at(-1) ?? NaN),
      agree: this.agreement.checked ? `${((100 * this.agreement.agree) / this.agreement.checked).toFixed(1)}%` : "-",
    };
    this.samples.push(record);
    console.log(`${record.at} run ${record.run}: host ${record.hostMiB} MiB, web ${record.webMiB} MiB, tmux ${record.tmuxMiB} MiB, ${record.fds} fds, ${record.threads} threads, call p99 ${record.p99} ms, agreement ${record.agree}`);
    const kinds = Object.entries(webKinds).map(([kind, kib]) => `${kind} ${(kib / 1024).toFixed(1)}`).join(", ");
    console.log(`    page: ${counters.nodes} elements, widgets made ${counters.made}, still held ${counters.held}, shown widget ${counters.lines} lines; web process MiB: ${kinds}`);
  }

  // ------------------------------------------------------------ the report

  report(): void {
    const mib = (value: number) => `${value >= 0 ? "+" : ""}${value.toFixed(2)} MiB/h`;
    const lines: string[] = [];
    const row = (what: string, measured: string, target: string, met: boolean | null) =>
      lines.push(`| ${what} | ${measured} | ${target} | ${met === null ? "" : met ? "met" : "MISSED"} |`);
    lines.push("", `## Soak: ${(RUN_MS / 60_000).toFixed(0)} min, ${this.agents.length} agents in 4 workspaces, ${this.run} app runs`, "");
    lines.push("| measure | measured | target | |", "|---|---|---|---|");
    for (const [name, points] of [...this.pssPoints].sort()) {
      const slope = pooledSlope(points);
      const last = points.at(-1)!.y;
      // Parts of a process (", ") are there to tell what grows; the whole is judged.
      const judged = !name.startsWith("agents") && !name.startsWith("sshd") && !name.includes(", ");
      row(`PSS slope, ${name} (last ${last.toFixed(1)} MiB)`, mib(slope), judged ? "≤ 1 MiB/h" : "", judged ? slope <= 1 : null);
    }
    const fds = this.samples.map((s) => Number(s.fds));
    const threads = this.samples.map((s) => Number(s.threads));
    const span = (values: number[]) => `${Math.min(...values)}–${Math.max(...values)}`;
    // Flat: after the first half of each run no new peak above the first half's.
    const newPeak = (key: string) => {
      let worst = 0;
      for (const run of new Set(this.samples.map((s) => Number(s.run)))) {
        const values = this.samples.filter((s) => Number(s.run) === run).map((s) => Number(s[key]));
        const half = Math.ceil(values.length / 2);
        if (values.length < 4) continue;
        worst = Math.max(worst, Math.max(...values.slice(half)) - Math.max(...values.slice(0, half)));
      }
      return worst;
    };
    const fdPeak = newPeak("fds");
    const threadPeak = newPeak("threads");
    row("host descriptors: range; most a run's later half rose above its earlier half", `${span(fds)}; +${fdPeak}`, "flat", fdPeak <= 2);
    row("host threads: range; most a run's later half rose above its earlier half", `${span(threads)}; +${threadPeak}`, "flat", threadPeak <= 2);
    const p99 = percentile(this.trips, 0.99);
    const worst = Math.max(...this.tripsBySample);
    row(`host call (${this.trips.length} calls) p50 / p99`, `${percentile(this.trips, 0.5).toFixed(1)} / ${p99.toFixed(1)} ms`, "p99 ≤ 100 ms", p99 <= 100);
    row("the page's timer lateness beside those calls, p50 / p99", `${percentile(this.lags, 0.5).toFixed(1)} / ${percentile(this.lags, 0.99).toFixed(1)} ms`, "", null);
    row("host call, worst 30 s window's p99", `${worst.toFixed(1)} ms`, "≤ 100 ms throughout", worst <= 100);
    row(
      `status poll of the ${this.agents.filter((a) => !a.remote).length} local agents, p50 / p99`,
      `${percentile(this.pollCosts, 0.5).toFixed(1)} / ${percentile(this.pollCosts, 0.99).toFixed(1)} ms`,
      "",
      null,
    );
    for (const [name, list] of this.cpuPerMinute) {
      row(`CPU of ${name}, median per minute`, `${(percentile(list, 0.5) / 1000).toFixed(2)} s/min`, "", null);
    }
    const lastOfRuns = [...new Map(this.counters.map((c) => [c.run, c])).values()];
    row(
      "page, each run's last sample: elements; terminal widgets made / still held",
      lastOfRuns.map((c) => `${c.nodes}; ${c.made} / ${c.held}`).join(" · "),
      "",
      null,
    );
    const agreement = this.agreement.checked ? this.agreement.agree / this.agreement.checked : NaN;
    row(`status agreement (${this.agreement.checked} dot readings)`, `${(100 * agreement).toFixed(2)} %`, "≥ 99 %", agreement >= 0.99);
    const notified = this.desktop.shown().filter((call) => call.summary?.endsWith("needs input"));
    const unseen = this.questions.filter((question) => !question.seen);
    const perQuestion = unseen.map((question) => notified.filter((call) => call.body?.endsWith(`\n${question.text}`)).length);
    const once = perQuestion.filter((count) => count === 1).length;
    const stray = notified.filter((call) => !this.questions.some((question) => call.body?.endsWith(`\n${question.text}`))).length;
    row(
      "notifications: questions unseen / told exactly once / more than once / never / notifications for no question (questions seen early)",
      `${unseen.length} / ${once} / ${perQuestion.filter((c) => c > 1).length} / ${perQuestion.filter((c) => c === 0).length} / ${stray} (${this.questions.length - unseen.length})`,
      "exactly one each",
      once === unseen.length && stray === 0,
    );
    row("starts that failed or calls that stalled (the app started again each time)", String(this.mishaps.length), "0", this.mishaps.length === 0);
    for (const kind of ["agents", "records", "sessions", "conversations"] as const)
      row(`lost ${kind === "conversations" ? "conversation ids" : kind}`, String(this.lost[kind]), "0", this.lost[kind] === 0);
    if (this.agreement.wrong.size) {
      lines.push("", "Status readings that disagreed:");
      for (const [key, count] of [...this.agreement.wrong].sort((a, b) => b[1] - a[1])) lines.push(`- ${key}: ${count}`);
    }
    const strays = notified.filter((call) => !this.questions.some((question) => call.body?.endsWith(`\n${question.text}`)));
    if (strays.length) lines.push("", "Notifications for no question asked:", ...strays.slice(0, 10).map((call) => `- ${call.summary}: ${JSON.stringify(call.body)}`));
    if (this.lost.notes.length) lines.push("", "Lost:", ...this.lost.notes.map((note) => `- ${note}`));
    if (this.mishaps.length) lines.push("", "Failed starts and stalls:", ...this.mishaps.map((note) => `- ${note}`));
    console.log(lines.join("\n"));
  }

  // ------------------------------------------------------------ the day

  async day(): Promise<void> {
    const end = this.start + RUN_MS;
    const restarts: { at: number; kind: "kill" | "quit" }[] = [];
    for (let at = RESTART_MS, i = 0; at < RUN_MS - 60_000; at += RESTART_MS, i++) restarts.push({ at: this.start + at, kind: i % 2 ? "quit" : "kill" });
    const outages = [
      { at: this.start + RUN_MS * 0.42, act: () => this.killRemoteTmux() },
      { at: this.start + RUN_MS * 0.75, act: () => this.stopSshd() },
      { at: this.start + RUN_MS * 0.75 + 60_000, act: () => this.startSshd() },
    ];
    this.nextSample = now() + SAMPLE_MS;
    this.nextSwitch = now() + SWITCH_MS;
    this.nextCheck = now() + STATUS_CHECK_MS;
    while (now() < end) {
      try {
        await this.tick(restarts, outages);
      } catch (error) {
        await this.recover(error);
      }
      await sleep(250);
    }
    await this.noteConversations();
    await this.checkNothingLost();
  }

  private nextSample = 0;
  private nextSwitch = 0;
  private nextCheck = 0;

  private async tick(restarts: { at: number; kind: "kill" | "quit" }[], outages: { at: number; act: () => Promise<void> }[]): Promise<void> {
    this.note("driving");
    {
      const draining = restarts.length > 0 && now() >= restarts[0]!.at - DRAIN_MS;
      await this.step(draining);
      if (restarts.length && now() >= restarts[0]!.at && this.agents.every((agent) => agent.state !== "waiting" && agent.state !== "gone")) {
        await this.noteConversations();
        await this.restart(restarts.shift()!.kind);
      }
      this.remoteDraining = outages.length > 0 && now() >= outages[0]!.at - DRAIN_MS;
      const remoteSettled = this.agents.every((agent) => !agent.remote || agent.state !== "waiting");
      if (outages.length && now() >= outages[0]!.at && remoteSettled) await outages.shift()!.act();
      if (now() >= this.nextCheck) {
        await this.checkStatuses();
        this.nextCheck = now() + STATUS_CHECK_MS;
      }
      if (now() >= this.nextSwitch) {
        await this.switchAgent();
        this.nextSwitch = now() + SWITCH_MS;
      }
      if (now() >= this.nextSample) {
        await this.sample();
        this.nextSample += SAMPLE_MS;
      }
    }
  }
}

// ---------------------------------------------------------------- main

const dir = mkdtempSync(join(tmpdir(), "kestrum-soak-"));
const place = { dir, home: join(dir, "home"), storage: join(dir, "storage"), tmux: join(dir, "tmux") };
const hostDir = mkdtempSync(join(tmpdir(), "kestrum-soak-ssh-"));
for (const folder of [place.home, place.storage]) mkdirSync(folder, { recursive: true });
mkdirSync(place.tmux, { mode: 0o700 });
const display = await startDisplay();
const desktop = await Desktop.start(dir);
const host = await SshServer.start(hostDir);
writeFileSync(join(place.home, ".bash_profile"), `PATH="${join(programs, "soak")}:${host.clientBin}:$PATH"\nPS1='$ '\n`);
const soak = new Soak(display, desktop, host, place);
let failed = false;
const watchdog = setInterval(() => {
  if (now() - soak.progressAt < STALL_MS) return;
  console.log(`${soak.elapsed()} STALLED for ${Math.round((now() - soak.progressAt) / 1000)} s while ${soak.doing}`);
  soak.progressAt = now();
  soak.endDrivers();
}, 10_000);
try {
  await soak.startApp();
  console.log(`building ${20} agents…`);
  await soak.build();
  await soak.day();
  soak.report();
} catch (error) {
  failed = true;
  console.error(error);
  try {
    soak.report();
  } catch {
    // nothing measured yet
  }
} finally {
  clearInterval(watchdog);
  await soak.app?.close().catch(() => {});
  await endTmuxServer({ ...process.env, TMUX_TMPDIR: place.tmux });
  await host.end();
  await desktop.stop();
  await display.stop();
  await removeFolder(dir);
  await removeFolder(hostDir);
}
process.exit(failed ? 1 : 0);
