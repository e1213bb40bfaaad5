// Stand-ins for the xterm.js widget and its add-ons, which need a real layout
// and a GPU; jsdom has neither. They keep what the bridge relies on: the size,
// the events, writes (parsed when the test says so), paste going out as
// input, the key filter and disposal.
type Listener<T> = (value: T) => void;

class Emitter<T> {
  private readonly listeners = new Set<Listener<T>>();
  readonly event = (listener: Listener<T>) => {
    this.listeners.add(listener);
    return { dispose: () => void this.listeners.delete(listener) };
  };
  fire(value: T): void {
    for (const listener of [...this.listeners]) listener(value);
  }
  get size(): number {
    return this.listeners.size;
  }
}

export class FakeWidget {
  static made: FakeWidget[] = [];
  cols = 80;
  rows = 24;
  writes: string[] = [];
  /** The callbacks of writes not parsed yet, oldest first. */
  unparsed: (() => void)[] = [];
  disposed = false;
  element: HTMLElement | null = null;
  selection = "";
  focused = false;
  resets = 0;
  keyFilter: ((event: KeyboardEvent) => boolean) | null = null;
  readonly data = new Emitter<string>();
  readonly resized = new Emitter<{ cols: number; rows: number }>();
  readonly selectionChanged = new Emitter<void>();
  readonly onData = this.data.event;
  readonly onResize = this.resized.event;
  readonly onSelectionChange = this.selectionChanged.event;
  readonly parser = {
    registerOscHandler: () => ({ dispose() {} }),
    registerCsiHandler: () => ({ dispose() {} }),
    registerDcsHandler: () => ({ dispose() {} }),
  };
  readonly unicode = { activeVersion: "6", register: () => {} };

  constructor(readonly options: unknown) {
    FakeWidget.made.push(this);
  }

  loadAddon(addon: { activate(widget: FakeWidget): void }): void {
    addon.activate(this);
  }

  open(container: HTMLElement): void {
    this.element = document.createElement("div");
    this.element.className = "xterm";
    container.appendChild(this.element);
  }

  write(text: string, parsed?: () => void): void {
    this.writes.push(text);
    if (parsed) this.unparsed.push(parsed);
  }

  /** Parses the oldest `count` writes still queued. */
  parse(count = this.unparsed.length): void {
    for (const parsed of this.unparsed.splice(0, count)) parsed();
  }

  reset(): void {
    this.resets++;
  }

  focus(): void {
    this.focused = true;
  }

  resize(cols: number, rows: number): void {
    if (cols === this.cols && rows === this.rows) return;
    this.cols = cols;
    this.rows = rows;
    this.resized.fire({ cols, rows });
  }

  hasSelection(): boolean {
    return this.selection !== "";
  }

  getSelection(): string {
    return this.selection;
  }

  select(text: string): void {
    this.selection = text;
    this.selectionChanged.fire();
  }

  paste(text: string): void {
    this.data.fire(text.replace(/\r?\n/g, "\r"));
  }

  attachCustomKeyEventHandler(filter: (event: KeyboardEvent) => boolean): void {
    this.keyFilter = filter;
  }

  dispose(): void {
    this.disposed = true;
    this.element?.remove();
  }
}

export class FakeFitAddon {
  static fits = 0;
  /** The size the container would give; fit() resizes the widget to it. */
  static proposed = { cols: 80, rows: 24 };
  private widget: FakeWidget | null = null;
  activate(widget: FakeWidget): void {
    this.widget = widget;
  }
  fit(): void {
    FakeFitAddon.fits++;
    this.widget?.resize(FakeFitAddon.proposed.cols, FakeFitAddon.proposed.rows);
  }
  dispose(): void {}
}

export class FakeWebglAddon {
  static unavailable = false;
  static made: FakeWebglAddon[] = [];
  disposed = false;
  readonly contextLost = new Emitter<void>();
  readonly onContextLoss = this.contextLost.event;
  constructor() {
    FakeWebglAddon.made.push(this);
  }
  activate(): void {
    if (FakeWebglAddon.unavailable) throw new Error("WebGL2 not supported");
  }
  dispose(): void {
    this.disposed = true;
  }
}

export function resetFakeWidgets(): void {
  FakeWidget.made = [];
  FakeFitAddon.fits = 0;
  FakeFitAddon.proposed = { cols: 80, rows: 24 };
  FakeWebglAddon.unavailable = false;
  FakeWebglAddon.made = [];
}

/** Animation frames and idle callbacks that run only when the test says so. */
export class ManualScheduler {
  private frames = new Map<number, FrameRequestCallback>();
  private idle = new Map<number, () => void>();
  private next = 1;

  install(): void {
    globalThis.requestAnimationFrame = (callback) => {
      this.frames.set(this.next, callback);
      return this.next++;
    };
    globalThis.cancelAnimationFrame = (handle) => void this.frames.delete(handle);
    globalThis.requestIdleCallback = (callback) => {
      this.idle.set(this.next, () => callback({ didTimeout: false, timeRemaining: () => 10 }));
      return this.next++;
    };
    globalThis.cancelIdleCallback = (handle) => void this.idle.delete(handle);
  }

  get pendingFrames(): number {
    return this.frames.size;
  }

  runFrames(): void {
    const frames = [...this.frames.values()];
    this.frames.clear();
    for (const frame of frames) frame(performance.now());
  }

  runIdle(): void {
    const idle = [...this.idle.values()];
    this.idle.clear();
    for (const callback of idle) callback();
  }
}

/** A container whose resize observer the test triggers by hand. */
export class ManualResizeObserver {
  static observers: ManualResizeObserver[] = [];
  disconnected = false;
  constructor(private readonly callback: () => void) {
    ManualResizeObserver.observers.push(this);
  }
  observe(): void {}
  disconnect(): void {
    this.disconnected = true;
  }
  trigger(): void {
    if (!this.disconnected) this.callback();
  }
}
