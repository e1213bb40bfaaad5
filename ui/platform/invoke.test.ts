import { describe, expect, it } from "vitest";
import { invoke } from "./invoke";

function hostAnswering(raw: unknown) {
  const sent: string[] = [];
  window.webkit = { messageHandlers: { ipc: { postMessage: async (message: string) => (sent.push(message), raw) } } };
  return sent;
}

describe("invoke", () => {
  it("sends the command and its arguments as JSON", async () => {
    const sent = hostAnswering('{"ok":null}');
    await invoke("check_command", { name: "git" });
    expect(sent).toEqual(['{"cmd":"check_command","args":{"name":"git"}}']);
  });

  it("resolves with the result, whether it comes as JSON text or as an object", async () => {
    hostAnswering('{"ok":{"sessionId":"s1","isNew":true}}');
    await expect(invoke("create_terminal_session")).resolves.toEqual({ sessionId: "s1", isNew: true });
    hostAnswering({ ok: "terminal output\r\n" });
    await expect(invoke("pty.read", { id: 1 })).resolves.toBe("terminal output\r\n");
  });

  it("rejects with the host's error value unchanged", async () => {
    const error = { code: "SESSION_NOT_FOUND", message: "Session not found: s9" };
    hostAnswering(JSON.stringify({ err: error }));
    await expect(invoke("get_tmux_spawn_command", { sessionId: "s9" })).rejects.toEqual(error);
    hostAnswering({ err: "EOF" });
    await expect(invoke("pty.read", { id: 1 })).rejects.toBe("EOF");
  });

  it("rejects when there is no host", async () => {
    window.webkit = undefined;
    await expect(invoke("greet", { name: "x" })).rejects.toBe("The host bridge is not available");
  });
});
