import type { DetectionTerminal, Disposable } from "../detection/strategy";

/** A stand-in for the visible terminal widget: tests resize it and play OSC sequences into it. */
export class FakeTerminal implements DetectionTerminal {
  private readonly resizeListeners = new Set<(size: { cols: number; rows: number }) => void>();
  readonly oscHandlers = new Map<number, (data: string) => boolean>();

  constructor(
    public cols = 80,
    public rows = 24,
  ) {}

  onResize(listener: (size: { cols: number; rows: number }) => void): Disposable {
    this.resizeListeners.add(listener);
    return { dispose: () => this.resizeListeners.delete(listener) };
  }

  readonly parser = {
    registerOscHandler: (ident: number, callback: (data: string) => boolean): Disposable => {
      this.oscHandlers.set(ident, callback);
      return { dispose: () => this.oscHandlers.delete(ident) };
    },
  };

  /** Returns whether a handler consumed the sequence. */
  osc(ident: number, payload: string): boolean {
    return this.oscHandlers.get(ident)?.(payload) ?? false;
  }

  resize(cols: number, rows: number): void {
    this.cols = cols;
    this.rows = rows;
    for (const listener of this.resizeListeners) listener({ cols, rows });
  }
}
