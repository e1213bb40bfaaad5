import type headless from "@xterm/headless";
import { recognizeAgentScreen } from "./agentScreen";
import { screenEmulator } from "./emulator";
import { runWhenIdle } from "./idleCallback";
import { analyzeScreenContent, type ScreenAnalysis } from "./promptAnalysis";
import {
  SETTLING_PERIOD_MS,
  StatusListeners,
  type DetectionStrategy,
  type DetectionTerminal,
  type Disposable,
  type StatusListener,
} from "./strategy";
import { resolveDetectionConfig, type AgentStatus, type DetectionConfig, type DetectionResult, type PromptInfo } from "./types";

export const PROMPT_MISS_THRESHOLD = 3;
/** Misses in a row that end a prompt when each shows a layout the program's recogniser knows: frames of its own, not a redraw caught halfway. */
export const RECOGNIZED_MISS_THRESHOLD = 2;
/** Quiet after a miss that says the prompt was answered rather than redrawn. */
export const MISS_SETTLED_MS = 500;
export const DATA_RATE_WINDOW_MS = 1000;
export const HIGH_RATE_THRESHOLD = 20;
const LOW_RATE_THRESHOLD = 2;
const MAX_PROMPT_CHECK_INTERVAL_MS = 1000;
const MIN_PROMPT_CHECK_INTERVAL_MS = 100;
/** Lines above the bottom page that still count: a question often sits just above a menu that fills the page. */
const LINES_ABOVE_PAGE = 5;

/**
 * Replays the output into an off-screen emulator and looks for prompts on its
 * screen: the only way to tell that an agent program is waiting for the user.
 */
export class ScreenAnalysisStrategy implements DetectionStrategy {
  readonly name = "screen-analysis";
  readonly priority = 50;

  private config: DetectionConfig = resolveDetectionConfig();
  private status: AgentStatus = "idle";
  private promptInfo: PromptInfo | undefined;
  private startTime = Date.now();
  private timestamp = Date.now();
  private lastPromptCheck = 0;
  private missCount = 0;
  /** The misses in a row at the end of the count that the recogniser read. */
  private recognizedMisses = 0;
  private lastScreenText: string | undefined;
  private lastAnalysis: ScreenAnalysis | undefined;
  /** Whether the program's recogniser knew the last screen's layout. */
  private lastRecognized = false;
  private arrivals: number[] = [];
  private cancelAnalysis: (() => void) | undefined;
  private idleTimer: ReturnType<typeof setTimeout> | undefined;
  private missTimer: ReturnType<typeof setTimeout> | undefined;
  private checkTimer: ReturnType<typeof setTimeout> | undefined;
  private emulator: headless.Terminal | undefined;
  private resizeSubscription: Disposable | undefined;
  private disposed = false;
  private readonly listeners = new StatusListeners();

  initialize(terminal: DetectionTerminal, config?: Partial<DetectionConfig>): void {
    this.config = resolveDetectionConfig(config);
    this.startTime = Date.now();
    this.status = "idle";
    this.clearCache();
    this.arrivals = [];
    try {
      this.emulator = screenEmulator(terminal.cols || 80, terminal.rows || 24);
    } catch (error) {
      console.warn("[Detection] Off-screen terminal not available, analysing an empty screen:", error);
    }
    this.resizeSubscription = terminal.onResize(({ cols, rows }) => this.emulator?.resize(cols, rows));
    this.armIdleTimer();
  }

  onData(data: string): void {
    const now = Date.now();
    this.timestamp = now;
    this.arrivals.push(now);
    while (this.arrivals.length > 0 && now - this.arrivals[0] >= DATA_RATE_WINDOW_MS) this.arrivals.shift();

    // The emulator parses asynchronously, in slices for big chunks; analyse
    // once it has taken the chunk in, not before.
    if (this.emulator) this.emulator.write(data, () => this.scheduleAnalysis());
    else this.scheduleAnalysis();
  }

  getStatus(): DetectionResult {
    return {
      status: this.status,
      confidence: this.status === "waiting_input" ? 0.8 : 0.6,
      source: this.name,
      timestamp: this.timestamp,
      ...(this.promptInfo && { promptInfo: this.promptInfo }),
    };
  }

  onStatusChange(listener: StatusListener): () => void {
    return this.listeners.add(listener);
  }

  reset(): void {
    clearTimeout(this.idleTimer);
    clearTimeout(this.missTimer);
    clearTimeout(this.checkTimer);
    this.checkTimer = undefined;
    this.cancelAnalysis?.();
    this.cancelAnalysis = undefined;
    this.status = "idle";
    this.promptInfo = undefined;
    this.startTime = Date.now();
    this.lastPromptCheck = 0;
    this.missCount = 0;
    this.recognizedMisses = 0;
    this.clearCache();
    this.arrivals = [];
    this.listeners.notify(this.getStatus());
  }

  dispose(): void {
    this.disposed = true;
    clearTimeout(this.idleTimer);
    clearTimeout(this.missTimer);
    clearTimeout(this.checkTimer);
    this.cancelAnalysis?.();
    this.cancelAnalysis = undefined;
    this.resizeSubscription?.dispose();
    this.emulator?.dispose();
    this.emulator = undefined;
    this.listeners.clear();
  }

  /**
   * One run serves all output that arrives before it. A pending run is left
   * alone rather than pushed back: under a steady stream, pushing it back at
   * every chunk would never let it run.
   */
  private scheduleAnalysis(): void {
    if (this.disposed || this.cancelAnalysis) return;
    this.cancelAnalysis = runWhenIdle(() => {
      this.cancelAnalysis = undefined;
      this.analyse();
    });
  }

  private analyse(): void {
    const settling = Date.now() - this.startTime < SETTLING_PERIOD_MS;
    if (!settling) this.followOutput();
    this.armIdleTimer();
  }

  /**
   * Output while idle is work, unless the program's own layout says it is
   * not: typing, a draft, a menu of its own such as the slash commands. A
   * check put off by the rate limit then runs when the limit allows, as does
   * one that would confirm a prompt gone.
   */
  private followOutput(): void {
    const analysis = this.checkForPrompt();
    if (!analysis && this.status === "waiting_input" && this.recognizedMisses > 0) this.armDeferredCheck();
    if (this.status !== "idle" || analysis?.status === "waiting_input") return;
    if (!this.config.screenRecognizer) this.setStatus("busy");
    else if (!analysis) this.armDeferredCheck();
    else if (analysis.status === "busy" || !this.lastRecognized) this.setStatus("busy");
  }

  private armDeferredCheck(): void {
    if (this.checkTimer) return;
    const wait = Math.max(0, this.lastPromptCheck + this.promptCheckInterval() - Date.now());
    this.checkTimer = setTimeout(() => {
      this.checkTimer = undefined;
      this.followOutput();
    }, wait);
  }

  /** Prompt checks get rarer as output gets denser: under heavy output a prompt cannot be on screen for long anyway. */
  private promptCheckInterval(): number {
    const base = this.config.promptCheckIntervalMs;
    const recentChunks = this.arrivals.length;
    if (recentChunks >= HIGH_RATE_THRESHOLD) return Math.min(4 * base, MAX_PROMPT_CHECK_INTERVAL_MS);
    if (recentChunks <= LOW_RATE_THRESHOLD) return Math.max(base / 2, MIN_PROMPT_CHECK_INTERVAL_MS);
    return base;
  }

  /** The screen's analysis, or undefined when the rate limit put the check off. */
  private checkForPrompt(): ScreenAnalysis | undefined {
    const now = Date.now();
    if (now - this.lastPromptCheck < this.promptCheckInterval()) return undefined;
    this.lastPromptCheck = now;

    const analysis = this.analyseScreen();
    if (analysis.status === "waiting_input") {
      const asksAnew = this.status === "waiting_input" && analysis.promptInfo?.question !== this.promptInfo?.question;
      this.promptInfo = analysis.promptInfo;
      this.missCount = 0;
      this.recognizedMisses = 0;
      // One question after another: still waiting, but the store hears the new question.
      if (asksAnew) this.listeners.notify(this.getStatus());
      else this.setStatus("waiting_input");
      return analysis;
    }
    // A redraw can hide a prompt for a moment; only a run of misses, or a
    // miss that the output then leaves standing, means it is gone.
    if (this.status === "waiting_input") {
      this.missCount++;
      const recognized = this.config.screenRecognizer !== undefined && this.lastRecognized;
      this.recognizedMisses = recognized ? this.recognizedMisses + 1 : 0;
      if (this.missCount >= PROMPT_MISS_THRESHOLD || this.recognizedMisses >= RECOGNIZED_MISS_THRESHOLD) {
        this.promptInfo = undefined;
        // Output goes on, which is work, unless the program's layout says otherwise.
        this.setStatus(recognized ? analysis.status : "busy");
      } else {
        this.armMissCheck();
        // The program's own frame still standing at the next check is enough; that check need not wait for more output.
        if (recognized) this.armDeferredCheck();
      }
    }
    return analysis;
  }

  private armMissCheck(): void {
    clearTimeout(this.missTimer);
    const seen = this.timestamp;
    this.missTimer = setTimeout(() => {
      if (this.timestamp !== seen || this.status !== "waiting_input") return;
      const analysis = this.analyseScreen();
      this.missCount = 0;
      this.recognizedMisses = 0;
      if (analysis.status === "waiting_input") return;
      this.promptInfo = analysis.promptInfo;
      this.setStatus(analysis.status);
    }, MISS_SETTLED_MS);
  }

  private armIdleTimer(): void {
    clearTimeout(this.idleTimer);
    this.idleTimer = setTimeout(() => {
      const analysis = this.analyseScreen();
      this.promptInfo = analysis.promptInfo;
      this.setStatus(analysis.status);
    }, this.config.idleThresholdMs);
  }

  private analyseScreen(): ScreenAnalysis {
    const text = this.readScreenText();
    if (text !== this.lastScreenText || !this.lastAnalysis) {
      this.lastScreenText = text;
      this.lastAnalysis = analyzeScreenContent(text, this.config);
      const kind = this.config.screenRecognizer;
      this.lastRecognized = this.lastAnalysis.status === "busy" || (kind !== undefined && recognizeAgentScreen(text.split("\n"), kind) !== undefined);
    }
    return this.lastAnalysis;
  }

  /** The bottom page plus a few lines above it, each without trailing white space. */
  private readScreenText(): string {
    if (!this.emulator) return "";
    try {
      const buffer = this.emulator.buffer.active;
      const pageTop = buffer.baseY;
      const first = Math.max(0, pageTop - LINES_ABOVE_PAGE);
      const end = Math.min(buffer.length, pageTop + this.emulator.rows + LINES_ABOVE_PAGE);
      const lines: string[] = [];
      for (let i = first; i < end; i++) lines.push(buffer.getLine(i)?.translateToString(true).trimEnd() ?? "");
      return lines.join("\n");
    } catch (error) {
      console.warn("[Detection] Could not read the off-screen terminal:", error);
      return "";
    }
  }

  private setStatus(status: AgentStatus): void {
    if (status === this.status) return;
    this.status = status;
    this.listeners.notify(this.getStatus());
  }

  private clearCache(): void {
    this.lastScreenText = undefined;
    this.lastAnalysis = undefined;
  }
}
