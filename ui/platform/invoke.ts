// The one path from the interface to the host: a named command with JSON
// arguments, answered with a JSON result or rejected with the host's error
// value unchanged (a SessionError object or a string).

interface IpcHandler {
  postMessage(message: string): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { ipc?: IpcHandler } };
  }
}

type Answer = { ok: unknown } | { err: unknown };

let answeredOnce = false;

export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const ipc = window.webkit?.messageHandlers?.ipc;
  if (!ipc) throw "The host bridge is not available";
  const raw = await ipc.postMessage(JSON.stringify({ cmd, args }));
  if (!answeredOnce) {
    answeredOnce = true;
    // Start-up benchmarks read this mark: the first moment the host answered.
    performance.mark("kestrum:first-answer");
  }
  const answer = (typeof raw === "string" ? JSON.parse(raw) : raw) as Answer;
  if ("err" in answer) throw answer.err;
  return answer.ok as T;
}
