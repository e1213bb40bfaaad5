// Desktop shell benchmarks on the real app under Xvfb (the automation build):
// IPC round trips, pseudo-terminal throughput into the page against a plain
// C++ reader of the same program. Start-up and memory at rest are in
// bench/startup.ts.
import { spawnSync } from "node:child_process";
import { join, resolve } from "node:path";
import { App, startDisplay } from "../e2e/harness";

const root = resolve(import.meta.dirname, "..");
const plainReader = join(process.env.KESTRUM_BENCH_BUILD ?? join(root, "build"), "bench_pty_reader");
const CALLS = 1000;
const SEQ = ["seq", "1", "2600000"]; // about 20 MB of output
const RUNS = 3;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value: number) => `${value.toFixed(3)} ms`;


const display = await startDisplay();
try {
  const app = await App.start({ display });
  try {
    // The page's clock ticks in whole milliseconds, so single calls are not
    // timed; the total over all calls is.
    const totalMs = await app.driver.executeAsyncScript<number>(`
      const [calls, done] = arguments;
      const ipc = window.webkit.messageHandlers.ipc;
      (async () => {
        const start = performance.now();
        for (let i = 0; i < calls; i++) {
          const raw = await ipc.postMessage(JSON.stringify({ cmd: "greet", args: { name: "bench" } }));
          if (typeof raw === "string") JSON.parse(raw);
        }
        done(performance.now() - start);
      })();`, CALLS);
    console.log(`IPC round trip, ${CALLS} sequential calls: ${ms(totalMs)} in all, mean ${ms(totalMs / CALLS)} per call`);

    // The page reads the way PtyProcess does: one read after another until EOF.
    const pageRuns: number[] = [];
    const plainRuns: number[] = [];
    let bytes = 0;
    for (let run = 0; run < RUNS; run++) {
      const page = await app.driver.executeAsyncScript<{ seconds: number; bytes: number }>(`
        const [program, done] = arguments;
        const ipc = window.webkit.messageHandlers.ipc;
        const call = async (cmd, args) => {
          const raw = await ipc.postMessage(JSON.stringify({ cmd, args }));
          const answer = typeof raw === "string" ? JSON.parse(raw) : raw;
          if ("err" in answer) throw answer.err;
          return answer.ok;
        };
        (async () => {
          const start = performance.now();
          const id = await call("pty.spawn", { file: program[0], args: program.slice(1), cols: 120, rows: 40 });
          let length = 0;
          for (;;) {
            try {
              length += (await call("pty.read", { id })).length;
            } catch (error) {
              if (String(error).includes("EOF")) break;
              throw error;
            }
          }
          await call("pty.exitstatus", { id });
          done({ seconds: (performance.now() - start) / 1000, bytes: length });
        })().catch((error) => done({ seconds: -1, bytes: String(error) }));`, SEQ);
      if (page.seconds < 0) throw new Error(`page read failed: ${page.bytes}`);
      pageRuns.push(page.seconds);
      bytes = page.bytes;
      const plain = spawnSync(plainReader, SEQ, { encoding: "utf8" });
      if (plain.status !== 0) throw new Error(`plain reader failed: ${plain.stderr}`);
      plainRuns.push(JSON.parse(plain.stdout).seconds);
    }
    const pageSeconds = median(pageRuns);
    const plainSeconds = median(plainRuns);
    console.log(
      `pseudo-terminal throughput, ${(bytes / 1e6).toFixed(1)} MB from \`${SEQ.join(" ")}\` (median of ${RUNS}): ` +
        `page ${pageSeconds.toFixed(3)} s (${(bytes / 1e6 / pageSeconds).toFixed(0)} MB/s), ` +
        `plain C++ reader ${plainSeconds.toFixed(3)} s; ratio ${(pageSeconds / plainSeconds).toFixed(2)}× (target ≤ 1.5×)`,
    );
  } finally {
    await app.close();
  }
} finally {
  await display.stop();
}
