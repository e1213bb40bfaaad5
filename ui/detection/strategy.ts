import type { DetectionConfig, DetectionResult } from "./types";

export interface Disposable {
  dispose(): void;
}

/**
 * The part of the terminal widget that detection needs. An xterm.js Terminal
 * satisfies it as it is, so the terminal view passes its widget straight in.
 */
export interface DetectionTerminal {
  readonly cols: number;
  readonly rows: number;
  onResize(listener: (size: { cols: number; rows: number }) => void): Disposable;
  readonly parser: {
    registerOscHandler(ident: number, callback: (data: string) => boolean): Disposable;
  };
}

/** Output right after a start is the attach redraw, not work. */
export const SETTLING_PERIOD_MS = 500;

export type StrategyKind = "osc133" | "silence" | "screen-analysis";

/** How an agent type's status is read: the leading strategy, the ones beside it, and their settings. */
export interface DetectionDescriptor {
  primary: StrategyKind;
  fallbacks?: StrategyKind[];
  useComposite?: boolean;
  config?: Partial<DetectionConfig>;
}

export type StatusListener = (result: DetectionResult) => void;

export interface DetectionStrategy {
  readonly name: string;
  readonly priority: number;
  initialize(terminal: DetectionTerminal, config?: Partial<DetectionConfig>): void;
  onData(data: string): void;
  getStatus(): DetectionResult;
  onStatusChange(listener: StatusListener): () => void;
  reset(): void;
  dispose(): void;
}

/** The listener bookkeeping every strategy shares. */
export class StatusListeners {
  private readonly listeners = new Set<StatusListener>();

  add(listener: StatusListener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  notify(result: DetectionResult): void {
    for (const listener of [...this.listeners]) listener(result);
  }

  clear(): void {
    this.listeners.clear();
  }
}
