// Start-up and memory of the app against the engine's own floor, a bare
// WebKitGTK window (bench/bare_window.cpp), each started the same way in the
// same run: time from process start to the first answered call, to the first
// paint of the workspace list (the picture of it the app kept, drawn before
// its code runs) and to the first paint of the live list, and memory at rest.
// Then the same live list with 1,000 workspaces of 10 tasks of 3 agents, a
// burst of 1,000 writes from the page, and the size of the bundle's start path.
import { spawn } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { createInterface } from "node:readline";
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

const ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
/** An id as the host makes them. */
function newId(letter: string): string {
  let id = `${letter}_`;
  while (id.length < 24) id += ALPHABET[Math.floor(Math.random() * 62)];
  return id;
}

/** Runs host commands on the records under `data` through the command surface alone (kestrum-ipc), in order. */
async function hostCalls(data: string, calls: { cmd: string; args: Record<string, unknown> }[]): Promise<unknown[]> {
  const ipc = spawn(join(import.meta.dirname, "../build/kestrum-ipc"), [], {
    env: { PATH: process.env.PATH, HOME: data, XDG_DATA_HOME: data, LANG: "C.UTF-8" },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const answers: unknown[] = [];
  const done = new Promise<void>((resolve) =>
    createInterface({ input: ipc.stdout! }).on("line", (line) => {
      const answer = JSON.parse(line);
      if ("err" in answer) throw new Error(`${calls[answer.id]!.cmd} failed: ${JSON.stringify(answer.err)}`);
      answers[answer.id] = answer.ok;
      if (answers.filter(() => true).length === calls.length) resolve();
    }),
  );
  ipc.stdin!.end(calls.map((call, id) => JSON.stringify({ id, ...call })).join("\n") + "\n");
  await done;
  await new Promise((resolve) => ipc.once("exit", resolve));
  return answers;
}

/** Appends 1,000 workspaces of 10 tasks of 3 agents after the prepared one, as the app writes them. */
async function fillLargeStorage(data: string): Promise<void> {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  for (let w = 0; w < 1000; w++) {
    const workspaceId = newId("w");
    calls.push({ cmd: "store_append_workspace", args: { workspace: { id: workspaceId, name: `ws ${w}`, initials: "WS", path: `/srv/ws-${w}` } } });
    for (let t = 0; t < 10; t++) {
      const taskId = newId("t");
      calls.push({ cmd: "store_create_task", args: { workspaceId, task: { id: taskId, name: `task ${t}`, type: "local" }, agent: { type: "claude-code-cli" } } });
      for (let a = 1; a < 3; a++) calls.push({ cmd: "store_append_agent", args: { taskId, agent: { type: "terminal", name: `agent ${a}` } } });
    }
  }
  await hostCalls(data, calls);
}

/** The bundle's files the document loads at start (entry and what it imports at once), and those it loads only when asked. */
function bundleSizes(): { start: number; lazy: Record<string, number> } {
  const dist = join(import.meta.dirname, "../dist");
  const html = readFileSync(join(dist, "index.html"), "utf8");
  const assets = join(dist, "assets");
  const size = (file: string) => statSync(join(assets, file)).size;
  const entry = /src="\/assets\/([^"]+\.js)"/.exec(html)?.[1] ?? /href="\/assets\/([^"]+\.js)"/.exec(html)![1]!;
  // What the entry and its start module import, followed by name.
  const seen = new Set<string>();
  const follow = (file: string) => {
    if (seen.has(file)) return;
    seen.add(file);
    const text = readFileSync(join(assets, file), "utf8");
    for (const [, next] of text.matchAll(/from"\.\/([^"]+\.js)"|import"\.\/([^"]+\.js)"/g)) if (next) follow(next);
  };
  follow(entry);
  const start = readdirSync(assets).find((file) => /^start-.*\.js$/.test(file));
  if (start) follow(start);
  const lazy: Record<string, number> = {};
  for (const file of readdirSync(assets))
    if ((file.endsWith(".js") || file.endsWith(".wasm")) && !seen.has(file)) lazy[file] = size(file);
  return { start: [...seen].reduce((sum, file) => sum + size(file), 0), lazy };
}

/** 1,000 writes sent at once from the page; the longest frame while they are answered and announced, and at rest. */
async function measureBurst(display: Display, data: string) {
  const app = await App.start({ display, prepare: sharedStorage(data) });
  try {
    await visible(app, By.xpath('//nav[@aria-label="Workspaces"]//span[normalize-space()="bench"]'));
    const tree = JSON.parse(await app.invoke<string>("store_tree")) as { workspaces: { id: string }[] };
    const taskId = newId("t");
    await app.invoke("store_create_task", { workspaceId: tree.workspaces[0]!.id, task: { id: taskId, type: "local" }, agent: { type: "terminal" } });
    const ids = Array.from({ length: 1000 }, () => newId("a"));
    const result = await app.driver.executeAsyncScript<{ rest: number; burst: number; refused: number; ms: number }>(
      `const [taskId, ids] = arguments;
       const done = arguments[arguments.length - 1];
       const ipc = window.webkit.messageHandlers.ipc;
       // The longest time between two frames over a stretch.
       const longestFrame = (during) => new Promise((resolve) => {
         let last = null, longest = 0, running = true;
         const tick = (time) => {
           if (last !== null) longest = Math.max(longest, time - last);
           last = time;
           if (running) requestAnimationFrame(tick);
         };
         requestAnimationFrame(tick);
         during().then((value) => { running = false; resolve({ longest, value }); });
       });
       const rest = await longestFrame(() => new Promise((resolve) => setTimeout(resolve, 1000)));
       const started = performance.now();
       const burst = await longestFrame(async () => {
         const answers = await Promise.all(ids.map((id, index) => ipc.postMessage(JSON.stringify({
           cmd: "store_append_agent",
           args: { taskId, agent: { id, type: "terminal", name: "burst " + index }, origin: "bench" },
         }))));
         const ms = performance.now() - started;
         await new Promise((resolve) => setTimeout(resolve, 500));
         return { refused: answers.filter((answer) => "err" in JSON.parse(answer)).length, ms };
       });
       done({ rest: rest.longest, burst: burst.longest, ...burst.value });`,
      taskId,
      ids,
    );
    const stored = JSON.parse(await app.invoke<string>("store_tree")) as { workspaces: { tasks: { id: string; agents: { id: string }[] }[] }[] };
    const task = stored.workspaces[0]!.tasks.find((candidate) => candidate.id === taskId)!;
    const kept = new Set(task.agents.map((agent) => agent.id));
    return { ...result, persisted: ids.filter((id) => kept.has(id)).length };
  } finally {
    await app.close();
  }
}

async function measureApp(display: Display, data: string, firstAnswers: number[], live: number[], sidebar: Series) {
  const app = await App.start({ display, prepare: sharedStorage(data) });
  try {
    const startedMs = Number(BigInt(readFileSync(join(app.dir, "app.started"), "utf8").trim()) / 1000n) / 1000;
    const marks = await app.driver.executeAsyncScript<Record<string, number>>(`
      const done = arguments[0];
      // The kept picture is drawn only when the last run kept one for this list; the live list always comes.
      const names = ["kestrum:first-answer", "kestrum:sidebar-live"];
      const read = () => {
        const marks = {};
        for (const name of [...names, "kestrum:sidebar-painted"]) {
          const mark = performance.getEntriesByName(name)[0];
          if (!mark && names.includes(name)) return null;
          if (mark) marks[name] = performance.timeOrigin + mark.startTime;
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
    if (marks["kestrum:sidebar-painted"] !== undefined) sidebar.times.push(marks["kestrum:sidebar-painted"] - startedMs);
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
  // The same start, with a large tree of records after the one workspace.
  const large = join(dir, "data-large");
  cpSync(data, large, { recursive: true });
  await fillLargeStorage(large);
  const burstData = join(dir, "data-burst");
  cpSync(data, burstData, { recursive: true });

  // The reference is the bare window with the app's engine settings; where
  // those differ from the engine's own choice, that window is measured too.
  const bare = new Series();
  const bareDefault = new Series();
  const app = new Series();
  const largeApp = new Series();
  const firstAnswers: number[] = [];
  const live: number[] = [];
  const largeFirstAnswers: number[] = [];
  const largeLive: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    await measureBare(display, bare, settings);
    if (notTheEngineDefault) await measureBare(display, bareDefault);
    await measureApp(display, data, firstAnswers, live, app);
    await measureApp(display, large, largeFirstAnswers, largeLive, largeApp);
  }
  const burst = await measureBurst(display, burstData);
  const bundle = bundleSizes();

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
  console.log(
    `1,000 workspaces × 10 tasks × 3 agents, median of ${RUNS}: live list ${ms(median(largeLive))} ` +
      `(${ratio(median(largeLive), median(live))} of one workspace's ${ms(median(live))}, target ≤ 1.3×; ` +
      `${ratio(median(largeLive), reference)} of the bare window); first answered call ${ms(median(largeFirstAnswers))}; ` +
      `memory at rest ${largeApp.memory()}`,
  );
  console.log(
    `1,000 writes in a burst from the page: ${burst.persisted} of 1000 persisted, ${burst.refused} refused, ` +
      `all answered in ${ms(burst.ms)}; longest frame ${ms(burst.burst)} during the burst and its announcements, ` +
      `${ms(burst.rest)} at rest (target: never held above 16 ms)`,
  );
  console.log(
    `bundle: start path ${(bundle.start / 1024).toFixed(1)} KiB; loaded when asked: ` +
      Object.entries(bundle.lazy)
        .map(([file, bytes]) => `${file.replace(/-[A-Za-z0-9_-]+\./, ".")} ${(bytes / 1024).toFixed(1)} KiB`)
        .join(", "),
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
