import { StatusListeners, type DetectionStrategy, type DetectionTerminal, type StatusListener } from "./strategy";
import { resolveDetectionConfig, type DetectionConfig, type DetectionResult } from "./types";

/** Confidences closer than this count as equal, and priority decides. */
const CONFIDENCE_MARGIN = 0.1;
const PROMPT_CONFIDENCE_FLOOR = 0.6;

/** Runs several strategies on the same terminal and reports the most trustworthy of their records. */
export class CompositeStrategy implements DetectionStrategy {
  readonly name = "composite";
  readonly priority = 200;

  private strategies: DetectionStrategy[];
  private unsubscribers: (() => void)[] = [];
  private readonly listeners = new StatusListeners();

  constructor(strategies: DetectionStrategy[]) {
    this.strategies = [...strategies].sort((a, b) => b.priority - a.priority);
  }

  initialize(terminal: DetectionTerminal, config?: Partial<DetectionConfig>): void {
    const merged = resolveDetectionConfig(config);
    for (const strategy of this.strategies) {
      strategy.initialize(terminal, merged);
      this.unsubscribers.push(strategy.onStatusChange(() => this.listeners.notify(this.getStatus())));
    }
  }

  onData(data: string): void {
    for (const strategy of this.strategies) strategy.onData(data);
  }

  getStatus(): DetectionResult {
    const [first, ...rest] = this.strategies.map((strategy) => strategy.getStatus());
    if (!first) return { status: "busy", confidence: 0, source: this.name, timestamp: Date.now() };

    let best = first;
    for (const record of rest) {
      const lead = record.confidence - best.confidence;
      if (lead > CONFIDENCE_MARGIN || (lead >= -CONFIDENCE_MARGIN && this.priorityOf(record) > this.priorityOf(best))) {
        best = record;
      }
      // A confident prompt outranks anything that is not itself a prompt: missing one leaves the user waiting.
      if (record.status === "waiting_input" && record.confidence >= PROMPT_CONFIDENCE_FLOOR && best.status !== "waiting_input") {
        best = record;
      }
    }
    return best;
  }

  onStatusChange(listener: StatusListener): () => void {
    return this.listeners.add(listener);
  }

  reset(): void {
    for (const strategy of this.strategies) strategy.reset();
  }

  dispose(): void {
    for (const unsubscribe of this.unsubscribers) unsubscribe();
    this.unsubscribers = [];
    for (const strategy of this.strategies) strategy.dispose();
    this.strategies = [];
    this.listeners.clear();
  }

  private priorityOf(record: DetectionResult): number {
    return this.strategies.find((strategy) => strategy.name === record.source)?.priority ?? 0;
  }
}
