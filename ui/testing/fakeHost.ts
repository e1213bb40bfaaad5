import { recordsCalls, recordsHandlers } from "./fakeRecordsHost";

// For tests: stands in for the host behind window.webkit.messageHandlers.ipc,
// speaking the same wire format, and records every call in order.
export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

export type Handler = (args: Record<string, unknown>) => unknown;

// Every host has the record commands; a test may answer them its own way.
// Those it leaves to the stand-in are kept apart, in recordsCalls.
export function installFakeHost(given: Record<string, Handler>): Call[] {
  const handlers = { ...recordsHandlers, ...given };
  const calls: Call[] = [];
  recordsCalls.length = 0;
  window.webkit = {
    messageHandlers: {
      ipc: {
        async postMessage(message: string) {
          const call = JSON.parse(message) as Call;
          (call.cmd in given || !(call.cmd in recordsHandlers) ? calls : recordsCalls).push(call);
          const handler = handlers[call.cmd];
          if (!handler) return JSON.stringify({ err: `command ${call.cmd} not found` });
          try {
            return JSON.stringify({ ok: (await handler(call.args)) ?? null });
          } catch (error) {
            return JSON.stringify({ err: error });
          }
        },
      },
    },
  };
  return calls;
}

// A promise with its resolve and reject at hand.
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
