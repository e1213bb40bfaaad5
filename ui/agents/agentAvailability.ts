import { invoke } from "../platform/invoke";
import { getAgentLaunchCommand, type AgentType } from "./agentTypeRegistry";

export type AgentAvailability = "unknown" | "checking" | "available" | "unavailable";

export type AvailabilityMap = Readonly<Partial<Record<AgentType, AgentAvailability>>>;

/**
 * Whether each agent type's program is installed, on this machine or on one
 * ssh host, asked at most once at a time per type.
 */
export class AgentAvailabilityService {
  constructor(private readonly host?: string) {}

  private snapshot: AvailabilityMap = {};
  private readonly inFlight = new Map<AgentType, Promise<boolean>>();
  private readonly subscribers = new Set<() => void>();

  getAvailability = (type: AgentType): AgentAvailability => {
    if (getAgentLaunchCommand(type) === undefined) return "available";
    return this.snapshot[type] ?? "unknown";
  };

  getSnapshot = (): AvailabilityMap => this.snapshot;

  subscribe = (callback: () => void): (() => void) => {
    this.subscribers.add(callback);
    return () => this.subscribers.delete(callback);
  };

  checkAvailability = (type: AgentType): Promise<boolean> => {
    const command = getAgentLaunchCommand(type);
    // A program once found stays found: removing it mid-session is not worth a request per dialog.
    if (command === undefined || this.snapshot[type] === "available") return Promise.resolve(true);

    const pending = this.inFlight.get(type);
    if (pending) return pending;

    this.set(type, "checking");
    const check = invoke<boolean>("check_command", { name: command, host: this.host })
      .then(
        (result) => {
          const found = result === true;
          this.set(type, found ? "available" : "unavailable");
          return found;
        },
        (error: unknown) => {
          console.error(`Failed to check availability for ${type}:`, error);
          this.set(type, "unavailable");
          return false;
        },
      )
      .finally(() => this.inFlight.delete(type));
    this.inFlight.set(type, check);
    return check;
  };

  private set(type: AgentType, availability: AgentAvailability): void {
    this.snapshot = { ...this.snapshot, [type]: availability };
    for (const subscriber of [...this.subscribers]) subscriber();
  }
}
