// A session bus and a stand-in notification service of the caller's own
// (e2e/programs/notification-service), which records every call it takes.
import { spawn, type ChildProcess } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { UI_LIMIT_MS } from "./ui";

const programs = resolve(import.meta.dirname, "programs");

export interface Recorded {
  call: string;
  id?: number;
  summary?: string;
  body?: string;
  actions?: string[];
}

// A session bus and the stand-in service on it, ended with the test.
export class Desktop {
  readonly calls: Recorded[] = [];
  private readonly changed = new Set<() => void>();

  private constructor(
    readonly address: string,
    private readonly bus: ChildProcess,
    private readonly service: ChildProcess,
  ) {
    createInterface({ input: service.stdout! }).on("line", (line) => {
      this.calls.push(JSON.parse(line) as Recorded);
      for (const wake of [...this.changed]) wake();
    });
  }

  static async start(dir: string): Promise<Desktop> {
    const address = `unix:path=${join(dir, "bus")}`;
    // No service directories: nothing is started on the bus but what the test starts.
    const config = join(dir, "bus.conf");
    writeFileSync(
      config,
      `<busconfig><type>session</type><listen>${address}</listen><auth>EXTERNAL</auth>
       <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
       </busconfig>`,
    );
    const bus = spawn("dbus-daemon", [`--config-file=${config}`, "--nofork", "--print-address=1"], {
      stdio: ["ignore", "pipe", "ignore"],
    });
    await new Promise<void>((done) => bus.stdout!.once("data", () => done()));
    const service = spawn(join(programs, "notification-service"), [], {
      env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
      stdio: ["pipe", "pipe", "inherit"],
    });
    const desktop = new Desktop(address, bus, service);
    await desktop.until(() => desktop.calls.some((call) => call.call === "ready"), "the service never took its name");
    return desktop;
  }

  /** Resolves once `check` holds of what the service recorded. */
  until(check: () => boolean, message: string): Promise<void> {
    if (check()) return Promise.resolve();
    return new Promise((done, fail) => {
      const timer = setTimeout(() => {
        this.changed.delete(wake);
        fail(new Error(`${message}: ${JSON.stringify(this.calls)}`));
      }, UI_LIMIT_MS);
      const wake = () => {
        if (!check()) return;
        clearTimeout(timer);
        this.changed.delete(wake);
        done();
      };
      this.changed.add(wake);
    });
  }

  shown(): Recorded[] {
    return this.calls.filter((call) => call.call === "Notify");
  }

  async notification(summary: string): Promise<Recorded> {
    await this.until(() => this.shown().some((call) => call.summary === summary), `no notification "${summary}"`);
    return this.shown().find((call) => call.summary === summary)!;
  }

  closed(id: number): Promise<void> {
    return this.until(() => this.calls.some((call) => call.call === "CloseNotification" && call.id === id), `${id} stayed up`);
  }

  invoke(id: number): void {
    this.service.stdin!.write(`invoke ${id} default\n`);
  }

  async stop(): Promise<void> {
    for (const child of [this.service, this.bus]) {
      if (child.exitCode !== null) continue;
      child.kill();
      await new Promise((done) => child.once("exit", done));
    }
  }
}
