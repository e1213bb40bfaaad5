// The control socket's requests, which the host hands to the page (the page
// holds the records and every agent's status), and the agent programs'
// reports. Both arrive as host events under names the page itself may not
// emit, so whatever arrives under them came from the host.
import { listen, type UnlistenFn } from "./events";
import { invoke } from "./invoke";

export interface ControlRequest {
  id: string;
  cmd: string;
  args: Record<string, unknown>;
}

export interface ControlFailure {
  code: string;
  message: string;
  /** The records an ambiguous name could mean. */
  candidates?: { id: string; path: string }[];
}

export type ControlAnswer = { ok: unknown } | { error: ControlFailure };

export interface AgentEventReport {
  agent: string;
  event: string;
  /** When the program ran its hook, in milliseconds since 1970. */
  at?: number;
}

function isRequest(value: unknown): value is ControlRequest {
  const request = value as ControlRequest | null;
  return (
    typeof request?.id === "string" &&
    typeof request.cmd === "string" &&
    typeof request.args === "object" &&
    request.args !== null &&
    !Array.isArray(request.args)
  );
}

/** Answers each request the host puts, once; a handler that throws answers with an internal error. */
export function serveControlRequests(handle: (request: ControlRequest) => Promise<ControlAnswer>): Promise<UnlistenFn> {
  return listen<unknown>("control-request", ({ payload }) => {
    if (!isRequest(payload)) {
      console.error("[Control] A request of the wrong shape:", payload);
      return;
    }
    void handle(payload)
      .catch((error): ControlAnswer => ({ error: { code: "internal", message: error instanceof Error ? error.message : String(error) } }))
      .then((answer) => invoke("control.answer", { id: payload.id, answer }))
      .catch((error) => console.error("[Control] The answer did not reach the host:", error));
  });
}

export function listenAgentEvents(handler: (report: AgentEventReport) => void): Promise<UnlistenFn> {
  return listen<AgentEventReport>("agent-event", ({ payload }) => {
    if (typeof payload?.agent === "string" && typeof payload.event === "string") handler(payload);
  });
}
