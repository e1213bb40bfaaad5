// One start of an agent's terminal: the widget, the tmux client in a
// pseudo-terminal that attaches to the agent's session, and the detection
// strategy that reads its output. Tearing it down only detaches: the tmux
// session and the agent in it keep running.
import { FitAddon } from "@xterm/addon-fit";
import { WebglAddon } from "@xterm/addon-webgl";
import { Terminal, type IDisposable, type ITerminalOptions } from "@xterm/xterm";
import { getDetectionDescriptor } from "../agents/agentTypeRegistry";
import type { ConversationStart } from "../conversations/conversations";
import { createDetectionStrategy } from "../detection/createDetectionStrategy";
import { EMULATOR_LOG_LEVEL, prepareEmulator, type Emulator } from "../detection/emulator";
import { runWhenIdle } from "../detection/idleCallback";
import type { DetectionStrategy } from "../detection/strategy";
import type { DetectionResult } from "../detection/types";
import { spawnSession, type PtyProcess } from "../platform/pty";
import { paneHistory } from "../platform/sessions";
import { subscribeTerminalSettings, terminalSettings, widgetOptions } from "../settings/terminalSettings";
import { answerOnlyTmux } from "./reports";
import { historyText, keepNormalScreen } from "./scrollback";
import { TERMINAL_BACKGROUND } from "./StartingOverlay";

// Font and scrollback come from the settings (terminalSettings.ts).
export const TERMINAL_OPTIONS: ITerminalOptions = {
  cursorBlink: true,
  macOptionClickForcesSelection: true,
  // The Unicode 11 widths come through the proposed unicode API.
  allowProposedApi: true,
  // No window reports: what they answer would be typed into the program as input.
  windowOptions: {},
  logLevel: EMULATOR_LOG_LEVEL,
  theme: {
    background: TERMINAL_BACKGROUND,
    foreground: "#fafafa",
    cursor: "#a3e635",
    cursorAccent: TERMINAL_BACKGROUND,
    selectionBackground: "rgba(163, 230, 53, 0.3)",
  },
};

// Flow control, as VS Code's terminal does it: output the widget has not
// parsed yet (held for the next frame or queued in the widget) above the high
// mark pauses the reads, so tmux, finding its client's terminal full, drops
// what would be overdrawn and redraws the screen; below the low mark they go on.
export const UNPARSED_HIGH = 100_000;
export const UNPARSED_LOW = 5_000;
// The widget parses a write whole before it looks at the clock; in slices it
// hands the page back to the rest of its work (host answers among them)
// every few milliseconds of a flood.
export const WRITE_SLICE = 32_768;
// A pane without the keyboard draws what streams in at most this often:
// drawing every frame of a flood in one pane took the frames the focused
// pane's echo needed (its echo doubled; parsing the flood cost it nothing).
// Output is still parsed as it comes, for detection and the scrollback;
// only drawing waits, held in the terminal's own synchronized output mode.
export const BACKGROUND_FRAME_MS = 100;
const HOLD_DRAWING = "\x1b[?2026h";
export const RELEASE_DRAWING = "\x1b[?2026l";

export interface TerminalTarget {
  agentId: string;
  agentType: string;
  cwd: string;
  /** The ssh host whose tmux runs the agent; its folder is there, not here. */
  host?: string;
  agentName: string;
  /** How the agent's program starts if its session has to be made. */
  conversation?: ConversationStart;
}

/** A widget with its add-ons, handed from one start to the next in the same container. */
export interface WidgetParts {
  widget: Terminal;
  fit: FitAddon;
  webgl: WebglAddon | null;
}

export interface ConnectionEvents {
  onReady(): void;
  onExit(agentId: string): void;
  updateStatus(agentId: string, result: DetectionResult): void;
  /** The widget shown for this start, or null once it is gone. */
  onWidget(widget: Terminal | null): void;
  /** The widget outlives this start: its container stays for the next one. */
  onRetain(parts: WidgetParts): void;
}

declare global {
  interface Window {
    // The focused pane's widget, and every live one by agent, for the
    // benchmarks that time what they draw.
    kestrumLiveTerminal?: Terminal;
    kestrumTerminals?: Record<string, Terminal>;
  }
}

function abandoned(signal: AbortSignal | undefined): unknown {
  return signal?.reason ?? new DOMException("The terminal start was abandoned", "AbortError");
}

export class TerminalConnection {
  private widget: Terminal | null = null;
  private fit: FitAddon | null = null;
  private webgl: WebglAddon | null = null;
  private container: HTMLElement | null = null;
  private pty: PtyProcess | null = null;
  private strategy: DetectionStrategy | null = null;
  private observer: ResizeObserver | null = null;
  private subscriptions: IDisposable[] = [];
  private unsubscribeStatus: (() => void) | null = null;
  private fitFrame: number | null = null;
  private flushFrame: number | null = null;
  private buffer = "";
  private unparsed = 0;
  // The client's output waits while the scrollback is filled, which goes above it.
  private fillingScrollback = false;
  private tornDown = false;
  private focused = true;
  private drawingHeld: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly target: TerminalTarget,
    private readonly events: ConnectionEvents,
    private readonly reused: WidgetParts | null = null,
  ) {}

  /** True from the start until the teardown: the widget is this connection's. */
  get holdsWidget(): boolean {
    return this.widget !== null;
  }

  /** Whether the pane has the keyboard; one without draws its output at a lower rate. */
  setFocused(focused: boolean): void {
    this.focused = focused;
    if (focused) this.releaseDrawing();
  }

  /**
   * Resolves to the teardown once the terminal runs. An abort before then
   * tears down at once what was made so far and rejects with the abort reason,
   * so a view that moved on to another agent never shows this one.
   */
  async start(container: HTMLElement, signal?: AbortSignal): Promise<() => void> {
    // A reused widget has the size of the last start in this container: the
    // host starts on that while the page clears and fits the widget, which
    // lays out the whole new page and takes a good part of a frame.
    const early = this.reused ? this.spawn(this.reused.widget) : null;
    const { widget, fit } = this.reused ? this.reuse(this.reused) : this.createWidget(container);
    this.container = container;
    // Before the client's first output, which asks who its terminal is and switches screens.
    this.subscriptions.push(answerOnlyTmux(widget), keepNormalScreen(widget));
    this.events.onWidget(widget);
    fit.fit();
    this.fillScrollback(widget);

    const onAbort = () => this.teardown();
    signal?.addEventListener("abort", onAbort, { once: true });
    try {
      // An abort has torn everything down already; stop before making more.
      const stillWanted = () => {
        if (this.tornDown) throw abandoned(signal);
      };
      stillWanted();
      const { agentId, agentType } = this.target;
      const { pty, cols, rows } = early ?? this.spawn(widget);
      // The fit found another size than the start was sent with.
      if (cols !== widget.cols || rows !== widget.rows) void pty.resize(widget.cols, widget.rows);
      await pty.started;
      stillWanted();

      const descriptor = getDetectionDescriptor(agentType);
      if (!descriptor) throw new Error(`Unknown agent type: ${agentType}`);
      const strategy = createDetectionStrategy(descriptor);
      strategy.initialize(widget, descriptor.config);
      this.strategy = strategy;
      // The strategy starts out knowing nothing of a screen that was there
      // before it: what the background poll last read stands until it has looked.
      this.unsubscribeStatus = strategy.onStatusChange((result) => this.events.updateStatus(agentId, result));

      this.subscriptions.push(
        widget.onData((text) => void pty.write(text)),
        widget.onResize(({ cols, rows }) => void pty.resize(cols, rows)),
      );
      this.observer = new ResizeObserver(() => this.scheduleFit());
      this.observer.observe(container);
      const unsubscribeSettings = subscribeTerminalSettings(() => {
        this.applySettings(widget);
        this.scheduleFit();
      });
      this.subscriptions.push({ dispose: unsubscribeSettings });

      (window.kestrumTerminals ??= {})[agentId] = widget;
      this.events.onReady();
      return () => this.teardown();
    } catch (error) {
      if (this.tornDown) throw abandoned(signal);
      console.error("Failed to initialize terminal:", error);
      this.teardown({ failed: true });
      throw error;
    } finally {
      signal?.removeEventListener("abort", onAbort);
    }
  }

  // The client is held from the call on, so a teardown before the answer
  // still ends it, and listened to before its first read can answer.
  private spawn({ cols, rows }: Terminal): { pty: PtyProcess; cols: number; rows: number } {
    const { agentId, agentType, cwd, agentName, conversation = {}, host } = this.target;
    const pty = spawnSession({ name: agentName || agentId, cwd, cols, rows, tmuxSessionName: agentId, agentType, conversation, host });
    this.pty = pty;
    this.subscriptions.push(
      pty.onData((chunk) => this.receive(chunk)),
      pty.onExit(() => this.events.onExit(agentId)),
    );
    return { pty, cols, rows };
  }

  // The tmux client draws only the screen as it attaches: what the agent
  // printed before scrolled off it lives in tmux's history, up to the
  // widget's scrollback. A session made by this start has none yet, and a
  // remote host's is not fetched.
  private fillScrollback(widget: Terminal): void {
    if (this.target.host) return;
    this.fillingScrollback = true;
    paneHistory(this.target.agentId, widget.options.scrollback ?? 0)
      .then(
        (lines) => {
          if (!this.tornDown && lines.length > 0) widget.write(historyText(lines, widget.rows));
        },
        () => {},
      )
      .finally(() => {
        this.fillingScrollback = false;
        if (!this.tornDown && this.flushFrame === null) this.flushAndHold();
      });
  }

  private createWidget(container: HTMLElement): WidgetParts {
    const widget = new Terminal({ ...TERMINAL_OPTIONS, ...widgetOptions(terminalSettings()) });
    const fit = new FitAddon();
    widget.loadAddon(fit);
    prepareEmulator(widget as unknown as Emulator);
    widget.open(container);
    this.widget = widget;
    this.fit = fit;
    this.loadWebgl(widget);
    return { widget, fit, webgl: this.webgl };
  }

  // Each widget made and disposed leaves memory behind in the web view, so a
  // view keeps its one widget from agent to agent, cleared for each.
  private reuse(parts: WidgetParts): WidgetParts {
    parts.widget.reset();
    this.applySettings(parts.widget);
    this.widget = parts.widget;
    this.fit = parts.fit;
    this.webgl = parts.webgl;
    return parts;
  }

  // The drawing buffer is preserved: otherwise WebKitGTK hands its compositor
  // a rotation of buffers, and a frame in which only the canvas changed shows
  // the buffer of the frame before, so a burst's last output stayed off
  // screen until something drew again. Preserved, each frame's drawing is
  // copied into the buffer shown.
  private loadWebgl(widget: Terminal): void {
    try {
      const webgl = new WebglAddon(true);
      widget.loadAddon(webgl);
      this.webgl = webgl;
      webgl.onContextLoss(() => {
        console.warn("[Terminal] WebGL context lost, falling back to canvas renderer");
        webgl.dispose();
        if (this.webgl === webgl) this.webgl = null;
      });
    } catch (error) {
      console.warn("[Terminal] WebGL not available, using canvas renderer:", error);
    }
  }

  // Output reaches the widget at most once per frame. The first chunk after a
  // quiet frame is written at once, so a keystroke's echo is drawn in the
  // next frame; whatever follows within that frame waits for it and goes in
  // one write. Detection reads the same text later, when the web view has
  // time to spare.
  private receive(chunk: string): void {
    this.buffer += chunk;
    this.unparsed += chunk.length;
    if (this.unparsed > UNPARSED_HIGH) this.pty?.pause();
    if (this.flushFrame === null && !this.fillingScrollback) this.flushAndHold();
  }

  private flushAndHold(): void {
    if (!this.flush()) return;
    this.flushFrame = requestAnimationFrame(() => {
      this.flushFrame = null;
      this.flushAndHold();
    });
  }

  private flush(): boolean {
    if (this.buffer === "" || !this.widget) return false;
    const text = this.buffer;
    this.buffer = "";
    if (!this.focused) this.holdDrawing(this.widget);
    const pty = this.pty;
    for (let at = 0; at < text.length; at += WRITE_SLICE) {
      const slice = text.slice(at, at + WRITE_SLICE);
      this.widget.write(slice, () => {
        this.unparsed -= slice.length;
        if (this.unparsed < UNPARSED_LOW) pty?.resume();
      });
    }
    runWhenIdle(() => this.strategy?.onData(text));
    return true;
  }

  // What comes in during the hold is drawn once at its end. A program of the
  // user's that synchronizes its own output may see one of its frames drawn
  // early; nothing is lost.
  private holdDrawing(widget: Terminal): void {
    if (this.drawingHeld !== null) return;
    widget.write(HOLD_DRAWING);
    this.drawingHeld = setTimeout(() => {
      this.drawingHeld = null;
      this.widget?.write(RELEASE_DRAWING);
    }, BACKGROUND_FRAME_MS);
  }

  private releaseDrawing(): void {
    if (this.drawingHeld === null) return;
    clearTimeout(this.drawingHeld);
    this.drawingHeld = null;
    this.widget?.write(RELEASE_DRAWING);
  }

  private applySettings(widget: Terminal): void {
    const options = widgetOptions(terminalSettings());
    if (widget.options.fontFamily !== options.fontFamily) widget.options.fontFamily = options.fontFamily;
    if (widget.options.fontSize !== options.fontSize) widget.options.fontSize = options.fontSize;
    if (widget.options.scrollback !== options.scrollback) widget.options.scrollback = options.scrollback;
  }

  // Resizes arrive in bursts while the window is dragged; one fit per frame.
  private scheduleFit(): void {
    if (this.fitFrame !== null) return;
    this.fitFrame = requestAnimationFrame(() => {
      this.fitFrame = null;
      this.fit?.fit();
    });
  }

  private teardown({ failed = false } = {}): void {
    if (this.tornDown) return;
    this.tornDown = true;
    if (this.fitFrame !== null) cancelAnimationFrame(this.fitFrame);
    if (this.flushFrame !== null) cancelAnimationFrame(this.flushFrame);
    this.fitFrame = null;
    this.flushFrame = null;
    this.flush();
    this.releaseDrawing();
    this.unsubscribeStatus?.();
    this.strategy?.dispose();
    this.strategy = null;
    this.observer?.disconnect();
    // The exit of a client killed here is no news about the agent.
    for (const subscription of this.subscriptions) subscription.dispose();
    this.subscriptions = [];
    const pty = this.pty;
    pty?.kill().catch((error: unknown) => {
      // A client that never started has nothing to end.
      if (pty.pid !== undefined) console.error("[Terminal] Failed to end the terminal client:", error);
    });
    if (this.widget && window.kestrumTerminals?.[this.target.agentId] === this.widget) delete window.kestrumTerminals[this.target.agentId];
    // A container still in the document gets the next start of its view; a
    // failed start shows no widget at all.
    if (this.widget && this.fit && !failed && this.container?.isConnected) {
      // The next agent's view may already have made it the live one.
      this.events.onRetain({ widget: this.widget, fit: this.fit, webgl: this.webgl });
    } else {
      if (this.widget && window.kestrumLiveTerminal === this.widget) delete window.kestrumLiveTerminal;
      this.webgl?.dispose();
      this.widget?.dispose();
    }
    this.widget = null;
    this.fit = null;
    this.webgl = null;
    this.pty = null;
    this.observer = null;
    this.container = null;
    this.unsubscribeStatus = null;
    this.events.onWidget(null);
  }
}
