// Drives bench/screen_watch.cpp: when a rectangle of the app's window first
// changes on the X screen, or when it last changed. Times are milliseconds
// since the epoch, comparable with the page's timeOrigin + now().
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { join, resolve } from "node:path";
import { createInterface, type Interface } from "node:readline";
import type { App } from "../e2e/harness";

const root = resolve(import.meta.dirname, "..");
const program = join(process.env.KESTRUM_BENCH_BUILD ?? join(root, "build"), "bench_screen_watch");

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export class ScreenWatch {
  private readonly lines: AsyncIterator<string>;

  private constructor(
    private readonly child: ChildProcessWithoutNullStreams,
    reader: Interface,
  ) {
    this.lines = reader[Symbol.asyncIterator]();
  }

  static start(app: App, window: string): ScreenWatch {
    const child = spawn(program, [window], { env: app.env });
    child.stderr.on("data", (chunk) => process.stderr.write(chunk));
    return new ScreenWatch(child, createInterface({ input: child.stdout }));
  }

  private async next(): Promise<string> {
    const { value, done } = await this.lines.next();
    if (done) throw new Error("the screen watcher ended");
    return value;
  }

  private async send(line: string, expected?: string): Promise<void> {
    this.child.stdin.write(`${line}\n`);
    if (!expected) return;
    const answer = await this.next();
    if (answer !== expected) throw new Error(`the screen watcher answered "${answer}" to "${line}"`);
  }

  /** Takes the rectangle as it is; `changed` then resolves to the time it next differs. */
  async firstChange({ x, y, width, height }: Rect): Promise<{ changed: Promise<number> }> {
    await this.send(`first ${x} ${y} ${width} ${height}`, "ready");
    const changed = this.next().then((answer) => {
      const [word, at] = answer.split(" ");
      if (word !== "changed") throw new Error(`the screen never changed: ${answer}`);
      return Number(at);
    });
    // An async function would wait for a promise it returns; wrapped, the caller gets it now.
    return { changed };
  }

  /** Starts noting changes of the rectangle; the function returned stops and gives the last one's time. */
  async lastChange({ x, y, width, height }: Rect): Promise<() => Promise<number>> {
    await this.send(`last ${x} ${y} ${width} ${height}`, "ready");
    return async () => {
      await this.send("stop");
      return Number(await this.next());
    };
  }

  stop(): void {
    this.child.stdin.end();
    this.child.kill();
  }
}
