import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred, installFakeHost } from "../testing/fakeHost";
import { spawn } from "./pty";

const settle = () => new Promise((done) => setTimeout(done, 0));

afterEach(() => vi.restoreAllMocks());

// Output the fake terminal hands out, one chunk per read, then the end.
function terminal(chunks: string[], end: unknown = "EOF") {
  return () => {
    if (chunks.length) return chunks.shift();
    throw end;
  };
}

describe("PtyProcess", () => {
  it("waits for the start before writes and resizes, which keep their order", async () => {
    const started = deferred<number>();
    const calls = installFakeHost({
      "pty.spawn": () => started.promise,
      "pty.read": () => new Promise(() => {}),
      "pty.exitstatus": () => new Promise(() => {}),
      "pty.write": () => null,
      "pty.resize": () => null,
    });
    const pty = spawn("tmux", ["attach"], { cols: 80, rows: 24, cwd: "/work", env: { TERM: "xterm-256color" } });
    void pty.write("a");
    void pty.resize(100, 30);
    void pty.write("b");
    await settle();
    expect(calls.map((call) => call.cmd)).toEqual(["pty.spawn"]);
    expect(calls[0].args).toEqual({ file: "tmux", args: ["attach"], cols: 80, rows: 24, cwd: "/work", env: { TERM: "xterm-256color" } });

    started.resolve(7);
    await vi.waitFor(() => expect(calls.filter((call) => call.cmd !== "pty.read" && call.cmd !== "pty.exitstatus")).toHaveLength(4));
    expect(calls.filter((call) => call.cmd === "pty.write" || call.cmd === "pty.resize")).toEqual([
      { cmd: "pty.write", args: { id: 7, data: "a" } },
      { cmd: "pty.resize", args: { id: 7, cols: 100, rows: 30 } },
      { cmd: "pty.write", args: { id: 7, data: "b" } },
    ]);
    expect(pty.pid).toBe(7);
  });

  it("raises each chunk in order and ends the loop silently at EOF", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const calls = installFakeHost({ "pty.spawn": () => 3, "pty.read": terminal(["one", "two"]), "pty.exitstatus": () => 0 });
    const pty = spawn("sh", [], { cols: 80, rows: 24 });
    const chunks: string[] = [];
    pty.onData((chunk) => chunks.push(chunk));
    await vi.waitFor(() => expect(calls.filter((call) => call.cmd === "pty.read")).toHaveLength(3));
    await settle();
    expect(chunks).toEqual(["one", "two"]);
    expect(error).not.toHaveBeenCalled();
  });

  it("reports any other read failure on the console", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    installFakeHost({
      "pty.spawn": () => 3,
      "pty.read": terminal([], "No pseudo-terminal with id 3"),
      "pty.exitstatus": () => new Promise(() => {}),
    });
    spawn("sh", [], { cols: 80, rows: 24 });
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith("[Pty] Read failed:", "No pseudo-terminal with id 3"));
  });

  it("raises the exit event once with the code", async () => {
    installFakeHost({ "pty.spawn": () => 3, "pty.read": terminal([]), "pty.exitstatus": () => 130 });
    const pty = spawn("sh", [], { cols: 80, rows: 24 });
    const exits: number[] = [];
    pty.onExit(({ exitCode }) => exits.push(exitCode));
    await vi.waitFor(() => expect(pty.exited).toBe(true));
    expect(exits).toEqual([130]);
  });

  it("after the exit, a read of the forgotten process and a kill end quietly", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const lastRead = deferred<string>();
    const calls = installFakeHost({
      "pty.spawn": () => 3,
      "pty.read": () => lastRead.promise,
      "pty.exitstatus": () => 0,
      "pty.kill": () => {
        throw "No pseudo-terminal with id 3";
      },
    });
    const pty = spawn("sh", [], { cols: 80, rows: 24 });
    await vi.waitFor(() => expect(pty.exited).toBe(true));
    lastRead.reject("No pseudo-terminal with id 3");
    await pty.kill();
    await settle();
    expect(error).not.toHaveBeenCalled();
    expect(calls.filter((call) => call.cmd === "pty.kill")).toEqual([]);
  });

  // A process whose every read the test answers itself, one at a time.
  function startWithHeldReads() {
    const reads: ReturnType<typeof deferred<string>>[] = [];
    const calls = installFakeHost({
      "pty.spawn": () => 3,
      "pty.read": () => {
        reads.push(deferred<string>());
        return reads.at(-1)!.promise;
      },
      "pty.kill": () => null,
      "pty.exitstatus": () => new Promise(() => {}),
    });
    const pty = spawn("sh", [], { cols: 80, rows: 24 });
    const chunks: string[] = [];
    pty.onData((chunk) => chunks.push(chunk));
    return { reads, calls, pty, chunks };
  }

  it("sends no read while paused, delivers the one already out, reads on when resumed, and reads to the end once killed", async () => {
    const { reads, calls, pty, chunks } = startWithHeldReads();
    await vi.waitFor(() => expect(reads).toHaveLength(1));
    pty.pause();
    pty.pause();
    reads[0].resolve("out already");
    await settle();
    expect(chunks).toEqual(["out already"]);
    expect(reads).toHaveLength(1);

    pty.resume();
    await vi.waitFor(() => expect(reads).toHaveLength(2));
    reads[1].resolve("after");
    await vi.waitFor(() => expect(reads).toHaveLength(3));
    expect(chunks).toEqual(["out already", "after"]);

    pty.pause();
    reads[2].resolve("last");
    await settle();
    expect(reads).toHaveLength(3);
    await pty.kill();
    await vi.waitFor(() => expect(reads).toHaveLength(4));
    reads[3].reject("EOF");
    await settle();
    expect(calls.filter((call) => call.cmd === "pty.read")).toHaveLength(4);
    expect(chunks).toEqual(["out already", "after", "last"]);
  });

  it("once killed, passes nothing on but reads to the end, so the host can let go", async () => {
    const { reads, calls, pty, chunks } = startWithHeldReads();
    await vi.waitFor(() => expect(reads).toHaveLength(1));
    await pty.kill();
    reads[0].resolve("late output");
    await vi.waitFor(() => expect(reads).toHaveLength(2));
    reads[1].reject("EOF");
    await settle();
    expect(pty.killed).toBe(true);
    expect(calls.filter((call) => call.cmd === "pty.read")).toHaveLength(2);
    expect(calls).toContainEqual({ cmd: "pty.kill", args: { id: 3 } });
    expect(chunks).toEqual([]);
  });

  it("rejects `started` with the host's error when the program cannot start", async () => {
    const calls = installFakeHost({
      "pty.spawn": () => {
        throw "Program not found: nope";
      },
    });
    const pty = spawn("nope", [], { cols: 80, rows: 24 });
    await expect(pty.started).rejects.toBe("Program not found: nope");
    expect(calls.map((call) => call.cmd)).toEqual(["pty.spawn"]);
  });
});
