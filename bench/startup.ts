// Start-up and memory of the app against the engine's own floor, a bare
// WebKitGTK window (bench/bare_window.cpp), each started the same way in the
// same run: time from process start to the first answered call, to the first
// paint of the workspace list (the picture of it the app kept, drawn before
// its code runs) and to the first paint of the live list, and memory at rest.
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { App, startDisplay, type Display } from "../e2e/harness";
import { pressInMainWindow } from "../e2e/nativeWindows";
import { addWorkspace, visible } from "../e2e/ui";
import { describeSettings, rendererSettingsOf, startBareWindow } from "./bareWindow";
import { memoryOf } from "./memory";

const RUNS = 5;
const REST_MS = 3000;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value: number) => `${value.toFixed(0)} ms`;
const mib = (kib: number) => `${(kib / 1024).toFixed(1)} MiB`;
const ratio = (value: number, reference: number) => `${(value / reference).toFixed(2)}×`;

class Series {
  readonly times: number[] = [];
  readonly pss: number[] = [];
  readonly rss: number[] = [];
  readonly byProgram: Record<string, number>[] = [];
  processes = 0;

  add(memory: ReturnType<typeof memoryOf>) {
    this.pss.push(memory.pss);
    this.rss.push(memory.rss);
    this.byProgram.push(memory.pssByProgram);
    this.processes = memory.processes;
  }

  memory(): string {
    const programs = [...new Set(this.byProgram.flatMap(Object.keys))]
      .map((name) => `${name} ${mib(median(this.byProgram.map((run) => run[name] ?? 0)))}`)
      .join(", ");
    return `${mib(median(this.pss))} (RSS ${mib(median(this.rss))}; PSS of ${programs})`;
  }
}

// Every run opens the same storage, so the app starts as it does for a user
// who has started it before: onboarding done, one workspace in the list.
function sharedStorage(data: string) {
  return (env: NodeJS.ProcessEnv) => {
    env.XDG_DATA_HOME = data;
  };
}

/** Leaves one workspace in the storage; answers the engine settings the app chose. */
async function prepareStorage(display: Display, data: string, folder: string): Promise<Record<string, string>> {
  const app = await App.start({ display, prepare: sharedStorage(data) });
  try {
    const settings = rendererSettingsOf(app);
    await addWorkspace(app, folder);
    // Quitting as a user does stores what was written; ending the WebDriver session would not wait for it.
    await pressInMainWindow(app, "ctrl+q");
    if ((await app.exitStatus()) !== 0) throw new Error("the app did not quit cleanly after adding the workspace");
    return settings;
  } finally {
    await app.close();
  }
}

async function measureBare(display: Display, series: Series, env?: Record<string, string>) {
  const window = await startBareWindow(display, env);
  try {
    series.times.push(window.startupMs);
    series.add(await window.memory(REST_MS));
  } finally {
    await window.close();
  }
}

async function measureApp(display: Display, data: string, firstAnswers: number[], live: number[], sidebar: Series) {
  const app = await App.start({ display, prepare: sharedStorage(data) });
  try {
    const startedMs = Number(BigInt(readFileSync(join(app.dir, "app.started"), "utf8").trim()) / 1000n) / 1000;
    const marks = await app.driver.executeAsyncScript<Record<string, number>>(`
      const done = arguments[0];
      const names = ["kestrum:first-answer", "kestrum:sidebar-painted", "kestrum:sidebar-live"];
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
    // The list holds the prepared workspace, so the paint measured is of a list with one row.
    await visible(app, By.xpath('//nav[@aria-label="Workspaces"]//span[normalize-space()="bench"]'));
    firstAnswers.push(marks["kestrum:first-answer"] - startedMs);
    sidebar.times.push(marks["kestrum:sidebar-painted"] - startedMs);
    live.push(marks["kestrum:sidebar-live"] - startedMs);
    await new Promise((next) => setTimeout(next, REST_MS));
    sidebar.add(memoryOf(Number(readFileSync(join(app.dir, "app.pid"), "utf8"))));
  } finally {
    await app.close();
  }
}

const display = await startDisplay();
const dir = mkdtempSync(join(tmpdir(), "kestrum-bench-startup-"));
try {
  const data = join(dir, "data");
  mkdirSync(data);
  const settings = await prepareStorage(display, data, join(dir, "projects", "bench"));
  const notTheEngineDefault = Object.keys(settings).length > 0;

  // The reference is the bare window with the app's engine settings; where
  // those differ from the engine's own choice, that window is measured too.
  const bare = new Series();
  const bareDefault = new Series();
  const app = new Series();
  const firstAnswers: number[] = [];
  const live: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    await measureBare(display, bare, settings);
    if (notTheEngineDefault) await measureBare(display, bareDefault);
    await measureApp(display, data, firstAnswers, live, app);
  }

  const reference = median(bare.times);
  const sidebar = median(app.times);
  console.log(
    `start-up, median of ${RUNS} (from process start): bare WebKitGTK window ${describeSettings(settings)}, ` +
      `to its first message ${ms(reference)}; ` +
      `app to its first answered call ${ms(median(firstAnswers))} (${ratio(median(firstAnswers), reference)}), ` +
      `to the first paint of the workspace list ${ms(sidebar)} (${ratio(sidebar, reference)}, target ≤ 1.3×), ` +
      `of the live list ${ms(median(live))} (${ratio(median(live), reference)}, target ≤ 1.3×)`,
  );
  console.log(
    `memory at rest ${REST_MS / 1000} s after start-up, median of ${RUNS} (window, web and network processes, ${app.processes} each): ` +
      `bare window ${describeSettings(settings)} ${bare.memory()}; app with one workspace ${app.memory()}; ` +
      `ratio ${ratio(median(app.pss), median(bare.pss))} (target ≤ 1.1×)`,
  );
  if (notTheEngineDefault)
    console.log(
      `  beside it, the bare window with the engine's own renderer (DMA-BUF in shared memory, which the app ` +
        `does not use here): first message ${ms(median(bareDefault.times))}, memory ${bareDefault.memory()}`,
    );
} finally {
  rmSync(dir, { recursive: true, force: true, maxRetries: 5 });
  await display.stop();
}
