import { SETTLING_PERIOD_MS, StatusListeners, type DetectionStrategy, type StatusListener } from "./strategy";
import { resolveDetectionConfig, type AgentStatus, type DetectionConfig, type DetectionResult } from "./types";

type DataFlow = "settling" | "flowing" | "stopped";

/** Busy while output flows, idle after a quiet spell: all a plain shell gives away. */
export class SilenceStrategy implements DetectionStrategy {
  readonly name = "silence";
  readonly priority = 75;

  private config: DetectionConfig = resolveDetectionConfig();
  private status: AgentStatus = "idle";
  private dataFlow: DataFlow = "settling";
  private startTime = Date.now();
  private timestamp = Date.now();
  private silenceTimer: ReturnType<typeof setTimeout> | undefined;
  private readonly listeners = new StatusListeners();

  initialize(_terminal: unknown, config?: Partial<DetectionConfig>): void {
    this.config = resolveDetectionConfig(config);
    this.startTime = Date.now();
    this.dataFlow = "settling";
    this.status = "idle";
    this.armSilenceTimer();
  }

  onData(_data: string): void {
    const now = Date.now();
    this.timestamp = now;
    if (now - this.startTime < SETTLING_PERIOD_MS) {
      this.dataFlow = "settling";
    } else if (this.dataFlow !== "flowing") {
      this.dataFlow = "flowing";
      if (this.status === "idle") this.setStatus("busy");
    }
    this.armSilenceTimer();
  }

  getStatus(): DetectionResult {
    return { status: this.status, confidence: 0.5, source: this.name, timestamp: this.timestamp };
  }

  onStatusChange(listener: StatusListener): () => void {
    return this.listeners.add(listener);
  }

  reset(): void {
    clearTimeout(this.silenceTimer);
    this.status = "idle";
    this.dataFlow = "settling";
    this.startTime = Date.now();
    this.listeners.notify(this.getStatus());
  }

  dispose(): void {
    clearTimeout(this.silenceTimer);
    this.listeners.clear();
  }

  private armSilenceTimer(): void {
    clearTimeout(this.silenceTimer);
    this.silenceTimer = setTimeout(() => {
      this.dataFlow = "stopped";
      this.setStatus("idle");
    }, this.config.silenceThresholdMs);
  }

  private setStatus(status: AgentStatus): void {
    if (status === this.status) return;
    this.status = status;
    this.listeners.notify(this.getStatus());
  }
}
