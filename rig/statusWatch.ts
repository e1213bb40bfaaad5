// The app's two ways of telling an agent's status, run on a rig session with
// the app's own code and timers: on screen, a tmux client attached in a pty
// as the terminal view attaches, its output written to a widget once a frame
// and handed to the agent type's live detection, whose records go through the
// status store's debounce; off screen, the session monitor's batched poll,
// answered by capturing the pane as the host does. Each runs twice, in the
// same session: reading the screen alone, and with the program's own events
// (its hooks' reports) given to the store as the app gives them.
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { StringDecoder } from "node:string_decoder";
import { promisify } from "node:util";
import { screenEmulator } from "../ui/detection/emulator";
import { agentTypeRegistry, type AgentType } from "../ui/agents/agentTypeRegistry";
import { createDetectionStrategy } from "../ui/detection/createDetectionStrategy";
import { runWhenIdle } from "../ui/detection/idleCallback";
import type { DetectionStrategy } from "../ui/detection/strategy";
import type { AgentStatus } from "../ui/detection/types";
import { startSessionMonitor } from "../ui/status/sessionMonitor";
import { isAgentEvent, StatusStore } from "../ui/status/statusStore";
import type { ControlStandIn } from "./controlStandIn";
import { COLS, ROWS } from "./tmuxServer";

const run = promisify(execFile);
const FRAME_MS = 16;

/** What the host's batched commands answer, for the rig's one tmux server. */
function installHost(env: NodeJS.ProcessEnv): void {
  const tmux = async (...args: string[]) => (await run("tmux", ["-f", "/dev/null", ...args], { env, encoding: "utf8" })).stdout;
  const commands: Record<string, (args: any) => Promise<unknown>> = {
    check_tmux_sessions_batch: async ({ sessionNames }: { sessionNames: string[] }) => {
      const alive = (await tmux("list-sessions", "-F", "#{session_name}")).split("\n");
      return sessionNames.filter((name) => alive.includes(name));
    },
    get_tmux_pane_snapshots_batch: async ({ sessionNames }: { sessionNames: string[] }) => {
      const snapshots: Record<string, { content: string; currentCommand: string }> = {};
      // One tmux call per pane, as the host makes one for the batch: a slow spawn on a busy machine counts once.
      for (const name of sessionNames) {
        const target = `=${name}:`;
        const out = await tmux("display-message", "-p", "-t", target, "#{pane_current_command}", ";", "capture-pane", "-p", "-J", "-t", target);
        const newline = out.indexOf("\n");
        snapshots[name] = { currentCommand: out.slice(0, newline).trim(), content: out.slice(newline + 1) };
      }
      return snapshots;
    },
  };
  const postMessage = async (message: string) => {
    const { cmd, args } = JSON.parse(message);
    try {
      return JSON.stringify({ ok: await commands[cmd](args) });
    } catch (error) {
      return JSON.stringify({ err: String(error) });
    }
  };
  Object.assign(globalThis, { window: { webkit: { messageHandlers: { ipc: { postMessage } } } } });
}

export interface WatchedStatus {
  onScreen: AgentStatus;
  offScreen: AgentStatus;
  onScreenEvents: AgentStatus;
  offScreenEvents: AgentStatus;
}

export class StatusWatch {
  private readonly onScreen = new StatusStore();
  private readonly offScreen = new StatusStore();
  private readonly onScreenEvents = new StatusStore();
  private readonly offScreenEvents = new StatusStore();
  private readonly stopMonitors: (() => void)[];
  private readonly client: ChildProcess;
  // As the app's widget: its widths and bounds.
  private readonly widget = screenEmulator(COLS, ROWS);
  private readonly strategy: DetectionStrategy;
  private buffer = "";
  private frame: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly session: string,
    type: AgentType,
    env: NodeJS.ProcessEnv,
    control?: ControlStandIn,
  ) {
    installHost(env);
    this.offScreen.registerAgent(session, type);
    this.offScreenEvents.registerAgent(session, type);
    this.stopMonitors = [startSessionMonitor(this.offScreen), startSessionMonitor(this.offScreenEvents)];
    control?.onEvent(({ agent, event, ran }) => {
      if (agent !== session || !isAgentEvent(event)) return;
      this.onScreenEvents.applyEvent(session, event, ran);
      this.offScreenEvents.applyEvent(session, event, ran);
    });

    const descriptor = agentTypeRegistry[type].detection;
    this.strategy = createDetectionStrategy(descriptor);
    this.strategy.initialize(this.widget, descriptor.config);
    this.strategy.onStatusChange((result) => {
      this.onScreen.updateStatus(session, result);
      this.onScreenEvents.updateStatus(session, result);
    });
    // `script` gives the client a pty of the pane's size, as the terminal view's pty has.
    // The app's sessions draw no status bar, which would take a row from the pane.
    const attach = `stty rows ${ROWS} cols ${COLS}; tmux -f /dev/null set -g status off; exec tmux -f /dev/null attach -t '=${session}'`;
    this.client = spawn("script", ["-qfec", attach, "/dev/null"], { env, stdio: ["pipe", "pipe", "ignore"] });
    const decoder = new StringDecoder("utf8");
    this.client.stdout!.on("data", (chunk: Buffer) => this.receive(decoder.write(chunk)));
  }

  /** Every path's status now. */
  read(): WatchedStatus {
    return {
      onScreen: this.onScreen.getStatus(this.session),
      offScreen: this.offScreen.getStatus(this.session),
      onScreenEvents: this.onScreenEvents.getStatus(this.session),
      offScreenEvents: this.offScreenEvents.getStatus(this.session),
    };
  }

  /** The screen the live detection reads, as the visible terminal shows it. */
  liveScreen(): string {
    const buffer = this.widget.buffer.active;
    const lines: string[] = [];
    for (let i = buffer.baseY; i < buffer.length; i++) lines.push(buffer.getLine(i)?.translateToString(true).trimEnd() ?? "");
    return lines.join("\n");
  }

  stop(): void {
    for (const stop of this.stopMonitors) stop();
    for (const store of [this.onScreen, this.offScreen, this.onScreenEvents, this.offScreenEvents]) store.cancelPendingUpdates();
    if (this.frame) clearTimeout(this.frame);
    this.strategy.dispose();
    this.client.kill();
    this.widget.dispose();
  }

  // As the terminal view does: the first chunk after a quiet frame at once, the rest of that frame in one write.
  private receive(text: string): void {
    this.buffer += text;
    if (this.frame === null) this.flushAndHold();
  }

  private flushAndHold(): void {
    if (this.buffer === "") return;
    const text = this.buffer;
    this.buffer = "";
    this.widget.write(text);
    runWhenIdle(() => this.strategy.onData(text));
    this.frame = setTimeout(() => {
      this.frame = null;
      this.flushAndHold();
    }, FRAME_MS);
  }
}
