// Start-up and memory of the app against the engine's own floor, a bare
// WebKitGTK window (bench/bare_window.cpp), each started the same way in the
// same run: time from process start to the first answered call and to the
// first paint of the workspace list, and memory at rest.
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App, startDisplay, type Display } from "../e2e/harness";
import { addWorkspace } from "../e2e/ui";
import { startBareWindow } from "./bareWindow";
import { memoryOf } from "./memory";

const RUNS = 5;
const REST_MS = 3000;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value: number) => `${value.toFixed(0)} ms`;
const mib = (kib: number) => `${(kib / 1024).toFixed(1)} MiB`;
const ratio = (value: number, reference: number) => `${(value / reference).toFixed(2)}×`;

// Every run opens the same storage, so the app starts as it does for a user
// who has started it before: onboarding done, one workspace in the list.
function sharedStorage(data: string) {
  return (env: NodeJS.ProcessEnv) => {
    env.XDG_DATA_HOME = data;
  };
}

async function prepareStorage(display: Display, data: string, folder: string): Promise<void> {
  const app = await App.start({ display, prepare: sharedStorage(data) });
  try {
    await addWorkspace(app, folder);
  } finally {
    await app.close();
  }
}

async function measureApp(display: Display, data: string) {
  const app = await App.start({ display, prepare: sharedStorage(data) });
  try {
    const startedMs = Number(BigInt(readFileSync(join(app.dir, "app.started"), "utf8").trim()) / 1000n) / 1000;
    const marks = await app.driver.executeAsyncScript<Record<string, number>>(`
      const done = arguments[0];
      const names = ["kestrum:first-answer", "kestrum:sidebar-painted"];
      const read = () => {
        const marks = {};
        for (const name of names) {
          const mark = performance.getEntriesByName(name)[0];
          if (!mark) return null;
          marks[name] = performance.timeOrigin + mark.startTime;
        }
        return marks;
      };
      const now = read();
      if (now) return done(now);
      new PerformanceObserver((list, observer) => {
        const later = read();
        if (!later) return;
        observer.disconnect();
        done(later);
      }).observe({ type: "mark" });`);
    const firstAnswer = marks["kestrum:first-answer"] - startedMs;
    const sidebar = marks["kestrum:sidebar-painted"] - startedMs;
    await new Promise((next) => setTimeout(next, REST_MS));
    const memory = memoryOf(Number(readFileSync(join(app.dir, "app.pid"), "utf8")));
    return { firstAnswer, sidebar, memory };
  } finally {
    await app.close();
  }
}

const display = await startDisplay();
const dir = mkdtempSync(join(tmpdir(), "kestrum-bench-startup-"));
try {
  const data = join(dir, "data");
  mkdirSync(data);
  await prepareStorage(display, data, join(dir, "projects", "bench"));

  const bare = { startup: [] as number[], pss: [] as number[], rss: [] as number[], processes: 0 };
  const app = { firstAnswer: [] as number[], sidebar: [] as number[], pss: [] as number[], rss: [] as number[], processes: 0 };
  for (let run = 0; run < RUNS; run++) {
    const window = await startBareWindow(display);
    try {
      bare.startup.push(window.startupMs);
      const memory = await window.memory(REST_MS);
      bare.pss.push(memory.pss);
      bare.rss.push(memory.rss);
      bare.processes = memory.processes;
    } finally {
      await window.close();
    }
    const measured = await measureApp(display, data);
    app.firstAnswer.push(measured.firstAnswer);
    app.sidebar.push(measured.sidebar);
    app.pss.push(measured.memory.pss);
    app.rss.push(measured.memory.rss);
    app.processes = measured.memory.processes;
  }

  const reference = median(bare.startup);
  console.log(
    `start-up, median of ${RUNS} (from process start): bare WebKitGTK window to its first message ${ms(reference)}; ` +
      `app to its first answered call ${ms(median(app.firstAnswer))} (${ratio(median(app.firstAnswer), reference)}), ` +
      `to the first paint of the workspace list ${ms(median(app.sidebar))} ` +
      `(${ratio(median(app.sidebar), reference)}, target ≤ 1.3×)`,
  );
  console.log(
    `memory at rest ${REST_MS / 1000} s after start-up, median of ${RUNS} (PSS of the window, web and network processes): ` +
      `bare window ${mib(median(bare.pss))} (${bare.processes} processes, RSS ${mib(median(bare.rss))}); ` +
      `app with one workspace ${mib(median(app.pss))} (${app.processes} processes, RSS ${mib(median(app.rss))}); ` +
      `ratio ${ratio(median(app.pss), median(bare.pss))} (target ≤ 1.1×)`,
  );
} finally {
  rmSync(dir, { recursive: true, force: true, maxRetries: 5 });
  await display.stop();
}
