import { StatusListeners, type DetectionStrategy, type DetectionTerminal, type Disposable, type StatusListener } from "./strategy";
import { resolveDetectionConfig, type DetectionConfig, type DetectionResult } from "./types";

type ShellState = "prompt" | "command" | "output" | "complete";

const STATE_BY_CODE: Record<string, ShellState> = { A: "prompt", B: "command", C: "output", D: "complete" };

/** After "command finished" the shell draws its prompt next; assume it has unless told otherwise. */
export const COMPLETE_TO_PROMPT_MS = 100;

/** Follows the shell-integration marks (OSC 133) that a cooperating shell emits around prompts and commands. */
export class Osc133Strategy implements DetectionStrategy {
  readonly name = "osc133";
  readonly priority = 100;

  private state: ShellState = "prompt";
  private received = false;
  private timestamp = Date.now();
  private registration: Disposable | undefined;
  private completeTimer: ReturnType<typeof setTimeout> | undefined;
  private readonly listeners = new StatusListeners();

  initialize(terminal: DetectionTerminal, config?: Partial<DetectionConfig>): void {
    if (!resolveDetectionConfig(config).enableOsc133) return;
    this.registration = terminal.parser.registerOscHandler(133, (payload) => {
      this.handlePayload(payload);
      return true;
    });
  }

  onData(_data: string): void {
    this.timestamp = Date.now();
  }

  getStatus(): DetectionResult {
    return {
      status: this.state === "command" || this.state === "output" ? "busy" : "idle",
      confidence: this.received ? 0.9 : 0.1,
      source: this.name,
      timestamp: this.timestamp,
    };
  }

  onStatusChange(listener: StatusListener): () => void {
    return this.listeners.add(listener);
  }

  reset(): void {
    this.state = "prompt";
    this.notify();
  }

  dispose(): void {
    clearTimeout(this.completeTimer);
    this.registration?.dispose();
    this.registration = undefined;
    this.listeners.clear();
  }

  private handlePayload(payload: string): void {
    this.received = true;
    const next = STATE_BY_CODE[payload.split(";")[0]];
    if (!next || next === this.state) return;
    this.state = next;
    if (next === "complete") {
      clearTimeout(this.completeTimer);
      this.completeTimer = setTimeout(() => {
        if (this.state !== "complete") return;
        this.state = "prompt";
        this.notify();
      }, COMPLETE_TO_PROMPT_MS);
    }
    this.notify();
  }

  private notify(): void {
    this.listeners.notify(this.getStatus());
  }
}
