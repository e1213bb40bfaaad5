// The app's control socket as the agent programs' hooks reach it, for the
// rig: kestrum-ctl (the real one) connects to it in the runtime folder and
// reports each event, which the rig hands to its status stores.
import { mkdirSync } from "node:fs";
import { createServer, type Server } from "node:net";
import { join } from "node:path";

export interface ReportedEvent {
  agent: string;
  event: string;
  /** When the hook ran, as kestrum-ctl reports it. */
  ran?: number;
  at: number;
}

export class ControlStandIn {
  readonly events: ReportedEvent[] = [];

  private constructor(
    private readonly server: Server,
    private readonly listeners: ((event: ReportedEvent) => void)[],
  ) {}

  /** Listens on `<runtime>/kestrum/control.sock`, as the app does under XDG_RUNTIME_DIR. */
  static async start(runtime: string): Promise<ControlStandIn> {
    const folder = join(runtime, "kestrum");
    mkdirSync(folder, { recursive: true, mode: 0o700 });
    const listeners: ((event: ReportedEvent) => void)[] = [];
    let standIn: ControlStandIn | undefined;
    const server = createServer((socket) => {
      let buffer = "";
      socket.on("data", (chunk) => {
        buffer += chunk.toString("utf8");
        for (let end; (end = buffer.indexOf("\n")) >= 0; buffer = buffer.slice(end + 1)) {
          const request = JSON.parse(buffer.slice(0, end));
          if (request.cmd === "agent-event") {
            const event = { agent: request.args.agent, event: request.args.event, ran: request.args.at, at: Date.now() };
            standIn?.events.push(event);
            for (const listener of listeners) listener(event);
          }
          socket.write(`${JSON.stringify({ ok: null })}\n`);
        }
      });
      socket.on("error", () => {});
    });
    await new Promise<void>((ready) => server.listen(join(folder, "control.sock"), ready));
    standIn = new ControlStandIn(server, listeners);
    return standIn;
  }

  onEvent(listener: (event: ReportedEvent) => void): void {
    this.listeners.push(listener);
  }

  close(): Promise<void> {
    return new Promise((done) => this.server.close(() => done()));
  }
}
