// Terminal benchmarks on the real app under Xvfb (the automation build), each
// against a reference measured in the same run:
// 1. keystroke to echo: a key given to the widget until its echo is on the X
//    screen (and, beside it, until the widget's render event), against the
//    same key through a plain client of a session of the same tmux server;
// 2. output flood, five times: 20 MB of `seq` in the agent's shell until the
//    last line is on the X screen (and until the widget's render event),
//    against the same in a second session read by the plain client; the
//    page's host calls timed meanwhile, against the same calls at rest;
// 3. host calls during hostile output (huge repeat counts, deep nesting, a
//    10 MB line, invalid UTF-8, a bell flood, each also sent past tmux to the
//    widget), timed as during the floods;
// 4. memory of the app and its web processes with a workspace, then with one
//    agent and its terminal, then with ten agents, then with each of them
//    having filled the default scrollback, against a bare WebKitGTK
//    window with the app's engine settings at rest once the app has gone; then while agents are switched and while a dialog is
//    opened and closed, each a hundred times after ten to warm up, as a
//    slope of readings taken once memory settles, beside the JavaScript
//    heap at each reading and what each full collection kept (from the
//    collector's own log): garbage mounts between full collections, which
//    come once the heap has about doubled, so only what full collections
//    keep tells growth from garbage.
// The split view's keystrokes and memory are splitView.ts's.
import { appendFileSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { By, Key } from "selenium-webdriver";
import { App, startDisplay } from "../e2e/harness";
import { describeSettings, rendererSettingsOf, startBareWindow } from "./bareWindow";
import { memoryOf, settledMemoryOf } from "./memory";
import { LOG_COLLECTIONS, collectionsOf, type Collection } from "./collections";
import { plainClientFor, runPlainClient } from "./plainClient";
import { CURSOR_SCRIPT, KEY_PAUSE_MS, KEYS, cellRect, keystrokes } from "./keystrokes";
import { ScreenWatch, type Rect } from "./screenWatch";
import { screenShowsBuffer, terminalBox, type TerminalBox } from "../e2e/screenRows";
import {
  UI_LIMIT_MS,
  addAgent,
  addWorkspace,
  click,
  contextClick,
  createTask,
  currentAgent,
  dialogGone,
  menuItem,
  selectWorkspace,
  shellWaits,
  terminalRuns,
  typeInTerminal,
  visible,
  withPlainPrompt,
} from "../e2e/ui";
import { median, p95, percentile } from "./stats";

const LAST = 2_600_000; // `seq 1 LAST` writes about 20 MB
// What e2e/programs/output/emit writes that a program might to harm the terminal.
const HOSTILE = ["repeats", "nesting", "long-line", "invalid-utf8", "bells"];
const RUNS = 5;
const AGENTS = 10;
const SWITCHES = 100;
const OPENINGS = 100;
const MEMORY_EVERY = 25;
// Repetitions before the slope's first reading: what the first ones cost
// (code compiled, caches filled, modules loaded) is shown apart from it.
const WARM_UP = 10;
const PROBE_EVERY_MS = 50;
const PROBE_AT_REST_MS = 3000;
const REST_MS = 3000;
// The page's scripts run for seconds; this only guards against a hang.
const SCRIPT_LIMIT_MS = 300_000;

const ms = (value: number) => `${value.toFixed(1)} ms`;
const mib = (kib: number) => `${(kib / 1024).toFixed(1)} MiB`;
const seqCommand = (last: number) => `seq 1 ${last}`;

// The bytes `seq 1 last` writes: every number and its line break.
function seqBytes(last: number): number {
  let bytes = 0;
  for (let digits = 1, from = 1; from <= last; digits++, from *= 10)
    bytes += (Math.min(last, from * 10 - 1) - from + 1) * (digits + 1);
  return bytes;
}


async function memoryAtRest(app: App) {
  await new Promise((done) => setTimeout(done, REST_MS));
  return memoryOf(Number(readFileSync(join(app.dir, "app.pid"), "utf8")));
}

// After the rest, a reading each second until two in a row agree.
function settledMemory(app: App) {
  return settledMemoryOf(Number(readFileSync(join(app.dir, "app.pid"), "utf8")), REST_MS);
}

// The least-squares slope of memory (KiB) over the count, as MiB per 100.
function slopePer100(points: [number, number][]): number {
  const n = points.length;
  const meanX = points.reduce((sum, [x]) => sum + x, 0) / n;
  const meanY = points.reduce((sum, [, y]) => sum + y, 0) / n;
  const num = points.reduce((sum, [x, y]) => sum + (x - meanX) * (y - meanY), 0);
  const den = points.reduce((sum, [x]) => sum + (x - meanX) ** 2, 0);
  return ((num / den) * 100) / 1024;
}

type Memory = ReturnType<typeof memoryOf>;
type Reading = { memory: Memory; collections: Collection[] };

async function reading(app: App): Promise<Reading> {
  const memory = await settledMemory(app);
  return { memory, collections: collectionsOf(join(app.dir, "app.log")) };
}

// Settled memory before and after WARM_UP repetitions of `step`, then every
// MEMORY_EVERY further ones up to `count`.
async function memoryOver(app: App, count: number, step: (i: number) => Promise<void>) {
  const cold = await settledMemory(app);
  for (let i = 0; i < WARM_UP; i++) await step(i);
  const points: [number, Reading][] = [[0, await reading(app)]];
  for (let i = 1; i <= count; i++) {
    await step(WARM_UP + i);
    if (i % MEMORY_EVERY === 0) points.push([i, await reading(app)]);
  }
  return { cold, points };
}

// The warm-up's cost, the readings, the slope of the whole and of each
// program, in private dirty memory; then the JavaScript heap after the
// latest collection at each reading, and what the last full collection
// before the series and each one during it kept.
function growth({ cold, points }: Awaited<ReturnType<typeof memoryOver>>, per: string): string {
  const readings = points.map(([count, { memory }]) => `${count}: ${mib(memory.dirty)}`).join(", ");
  const programs = Object.keys(points[0][1].memory.dirtyByProgram)
    .map((program) => {
      const slope = slopePer100(points.map(([count, { memory }]) => [count, memory.dirtyByProgram[program] ?? 0]));
      return `${program} ${slope.toFixed(1)}`;
    })
    .join(", ");
  const total = slopePer100(points.map(([count, { memory }]) => [count, memory.dirty]));
  const heapAt = (collections: Collection[]) => collections.at(-1)?.after ?? 0;
  const heaps = points.map(([count, { collections }]) => `${count}: ${mib(heapAt(collections))}`).join(", ");
  const heapSlope = slopePer100(points.map(([count, { collections }]) => [count, heapAt(collections)]));
  const before = points[0][1].collections;
  const during = points.at(-1)![1].collections.slice(before.length).filter((collection) => collection.full);
  const keptBefore = before.filter((collection) => collection.full).at(-1);
  const kept = during.length ? during.map((collection) => mib(collection.after)).join(", ") : "none came";
  return (
    `private dirty memory, the first ${WARM_UP} ${mib(points[0][1].memory.dirty - cold.dirty)} (from ${mib(cold.dirty)}); ` +
    `then (${readings}): slope ${total.toFixed(1)} MiB per 100 ${per} (${programs}) (target: no growth); ` +
    `JavaScript heap after the latest collection (${heaps}): slope ${heapSlope.toFixed(1)} MiB per 100 ${per}; ` +
    `kept by full collections: the last before ${keptBefore ? mib(keptBefore.after) : "none"}, during them ${kept} (target: no growth)`
  );
}

// A new task, then an agent added through the task's menu, each once its shell is up.
async function newTask(app: App, name: string): Promise<void> {
  await shellWaits(app, await createTask(app, name));
}

async function newAgent(app: App, task: string): Promise<string> {
  const agent = await addAgent(app, task, "");
  await shellWaits(app, agent);
  return agent;
}

async function switchTo(app: App, agent: string): Promise<void> {
  await click(app, By.css(`[data-agent-id="${agent}"]`));
  await terminalRuns(app, agent);
  await shellWaits(app, agent);
}

async function openAndCloseAddAgent(app: App, task: string): Promise<void> {
  await contextClick(app, By.xpath(`//*[@data-task-id]//*[normalize-space()="${task}"]`));
  await click(app, menuItem("Add Agent"));
  await visible(app, By.css('[role="dialog"] input'));
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await dialogGone(app);
}

// The engine's own floor in the same window: a box changes colour in a frame
// callback, and the sample ends when that is on screen.
const FLOOR_SCRIPT = `
const [x, y, width, height, done] = arguments;
let box = document.getElementById("bench-floor");
if (!box) {
  box = document.createElement("div");
  box.id = "bench-floor";
  Object.assign(box.style, { position: "fixed", zIndex: 1000, pointerEvents: "none" });
  document.body.append(box);
}
Object.assign(box.style, { left: x + "px", top: y + "px", width: width + "px", height: height + "px" });
requestAnimationFrame(() => requestAnimationFrame(() => {
  const given = performance.now();
  box.style.background = box.style.background === "red" ? "blue" : "red";
  done(performance.timeOrigin + given);
}));`;

// A box over `over` (window coordinates) changes colour KEYS times; each
// sample ends when the cell `cell` of it shows the change.
async function pageChanges(app: App, watch: ScreenWatch, box: TerminalBox, over: Rect, cell: Rect) {
  const samples: number[] = [];
  for (let i = 0; i < KEYS; i++) {
    const { changed } = await watch.firstChange(cell);
    const given = await app.driver.executeAsyncScript<number>(
      FLOOR_SCRIPT,
      over.x - box.pageOffsetX,
      over.y - box.pageOffsetY,
      over.width,
      over.height,
    );
    samples.push((await changed) - given);
    await new Promise((next) => setTimeout(next, KEY_PAUSE_MS));
  }
  await app.driver.executeScript('document.getElementById("bench-floor")?.remove()');
  return samples;
}


// A cheap host call every `every` ms, each once the one before has answered,
// while `probing()` holds; their round trips go to `roundTrips`.
const PROBE = `
const ipc = window.webkit.messageHandlers.ipc;
const roundTrips = [];
const probe = async (probing) => {
  while (probing()) {
    const sent = performance.now();
    await ipc.postMessage(JSON.stringify({ cmd: "app.version", args: {} }));
    roundTrips.push(performance.now() - sent);
    await new Promise((next) => setTimeout(next, Math.max(0, sent + every - performance.now())));
  }
};`;

// Probes for `duration` ms with nothing else going on.
const REST_PROBE_SCRIPT = `
const [every, duration, done] = arguments;
${PROBE}
const until = performance.now() + duration;
probe(() => performance.now() < until).then(() => done(roundTrips), (error) => done(String(error)));`;

// Ends with the render event that shows the line `last`, probing meanwhile.
const FLOOD_SCRIPT = `
const [command, last, every, done] = arguments;
${PROBE}
const widget = window.kestrumLiveTerminal;
const shown = () => {
  const buffer = widget.buffer.active;
  for (let row = buffer.viewportY; row < buffer.viewportY + widget.rows; row++)
    if (buffer.getLine(row)?.translateToString(true).trimEnd() === last) return true;
  return false;
};
const epoch = (at) => performance.timeOrigin + at;
const drawn = new Promise((resolve) => {
  const listener = widget.onRender(() => {
    if (!shown()) return;
    listener.dispose();
    resolve(performance.now());
  });
});
let flooding = true;
const start = performance.now();
widget.input(command + "\\r", true);
const probing = probe(() => flooding);
drawn
  .then(async (end) => {
    flooding = false;
    await probing;
    done({ given: epoch(start), rendered: epoch(end), roundTrips });
  })
  .catch((error) => done(String(error)));`;

const roundTripFigures = (values: number[]) =>
  `p50 ${ms(percentile(values, 0.5))}, p99 ${ms(percentile(values, 0.99))}, max ${ms(Math.max(...values))}`;

const display = await startDisplay();
try {
  // The reference window, started once the app has gone, takes the app's engine settings.
  let settings: Record<string, string>;
  let memoryLine: (floor: ReturnType<typeof memoryOf>) => string;
  const app = await App.start({
    display,
    prepare: (env) => {
      withPlainPrompt(env);
      appendFileSync(join(env.HOME!, ".bash_profile"), `PATH="${resolve(import.meta.dirname, "../e2e/programs/output")}:$PATH"\n`);
      // What a program sends straight to the terminal reaches the widget.
      writeFileSync(join(env.HOME!, ".tmux.conf"), "set -g allow-passthrough on\n");
      Object.assign(env, LOG_COLLECTIONS);
    },
  });
  try {
    settings = rendererSettingsOf(app);
    await app.driver.manage().setTimeouts({ script: SCRIPT_LIMIT_MS });
    const folder = join(app.env.HOME!, "projects", "bench");
    await addWorkspace(app, folder);
    await selectWorkspace(app, "bench");
    const atRest = await memoryAtRest(app);

    await newTask(app, "Bench");
    const agents = [await currentAgent(app)];
    const withOne = await memoryAtRest(app);
    for (let i = 1; i < AGENTS; i++) agents.push(await newAgent(app, "Bench"));
    await app.driver.wait(
      async () => (await app.driver.findElements(By.css("[data-agent-id]"))).length === AGENTS,
      UI_LIMIT_MS,
      `${AGENTS} agent rows never showed`,
    );
    const withAgents = await memoryAtRest(app);
    // Each agent shown in turn prints more lines than the scrollback keeps, at its default.
    const scrollback = await app.driver.executeScript<number>("return window.kestrumLiveTerminal.options.scrollback");
    for (const agent of agents) {
      await switchTo(app, agent);
      await typeInTerminal(app, `seq 1 ${scrollback + 2_000}\n`);
      await shellWaits(app, agent, String(scrollback + 2_000));
    }
    const withScrollback = await memoryAtRest(app);

    const switches = await memoryOver(app, SWITCHES, (i) => switchTo(app, agents[i % AGENTS]));
    const openings = await memoryOver(app, OPENINGS, () => openAndCloseAddAgent(app, "Bench"));

    const client = await plainClientFor(app, folder);
    const box = await terminalBox(app);
    if (!box) throw new Error("no terminal on screen");
    const watch = ScreenWatch.start(app, box.window);
    try {
      // A blinking cursor would change the screen by itself.
      await app.driver.executeScript("window.kestrumLiveTerminal.options.cursorBlink = false");

      const pageKeys = await keystrokes(app, watch, box);
      const cursor = await app.driver.executeScript<{ shown: number; col: number }>(CURSOR_SCRIPT);
      const cell = cellRect(box, cursor.shown, cursor.col);
      const cellFloor = await pageChanges(app, watch, box, cell, cell);
      const screenFloor = await pageChanges(app, watch, box, box, cell);
      const plainKeys = runPlainClient<{ samples_ms: number[] }>(client, "bench-keys", "keys", String(KEYS)).samples_ms;
      app.tmux("kill-session", "-t", "=bench-keys");
      console.log(
        `keystroke to echo at the shell prompt, ${KEYS} keys (widget ${client.size}): ` +
          `to the pixels on screen median ${ms(median(pageKeys.screen))}, p95 ${ms(p95(pageKeys.screen))}; ` +
          `to the widget's render event median ${ms(median(pageKeys.widget))}, p95 ${ms(p95(pageKeys.widget))}; ` +
          `plain tmux client median ${ms(median(plainKeys))}, p95 ${ms(p95(plainKeys))}; ` +
          `pixels median ${ms(median(pageKeys.screen) - median(plainKeys))} slower (target ≤ 16.7 ms); ` +
          `the engine's floor, a page's box changing colour to the pixels on screen: ` +
          `a cell's size median ${ms(median(cellFloor))}, p95 ${ms(p95(cellFloor))}; ` +
          `the terminal's size (as the WebGL canvas changes whole) median ${ms(median(screenFloor))}, p95 ${ms(p95(screenFloor))}`,
      );

      // A new last line each run, so an earlier run's screen never ends one.
      const screenRuns: number[] = [];
      const widgetRuns: number[] = [];
      const plainRuns: number[] = [];
      const plainBytes: number[] = [];
      const roundTrips: number[] = [];
      // Once the flood has scrolled, its last line and the prompt after it are
      // the bottom two rows; their first cells change with every frame of it.
      const rowHeight = box.height / box.rows;
      const bottom = {
        x: box.x,
        y: Math.floor(box.y + (box.rows - 2) * rowHeight),
        width: Math.ceil((box.width / box.cols) * 8),
        height: Math.floor(2 * rowHeight),
      };
      const atRestTrips = await app.driver.executeAsyncScript<number[]>(REST_PROBE_SCRIPT, PROBE_EVERY_MS, PROBE_AT_REST_MS);
      for (let run = 0; run < RUNS; run++) {
        const last = LAST + run;
        const lastChange = await watch.lastChange(bottom);
        const page = await app.driver.executeAsyncScript<{ given: number; rendered: number; roundTrips: number[] } | string>(
          FLOOD_SCRIPT,
          seqCommand(last),
          String(last),
          PROBE_EVERY_MS,
        );
        if (typeof page === "string") throw new Error(`page flood failed: ${page}`);
        await shellWaits(app, await currentAgent(app));
        await screenShowsBuffer(app, "after the flood");
        screenRuns.push(((await lastChange()) - page.given) / 1000);
        widgetRuns.push((page.rendered - page.given) / 1000);
        roundTrips.push(...page.roundTrips);

        const session = `bench-flood-${run}`;
        const plain = runPlainClient<{ seconds: number; bytes: number }>(client, session, "flood", seqCommand(last), String(last));
        app.tmux("kill-session", "-t", `=${session}`);
        plainRuns.push(plain.seconds);
        plainBytes.push(plain.bytes);
      }
      const ratios = screenRuns.map((screen, run) => screen / plainRuns[run]);
      const seconds = (values: number[]) => values.map((value) => value.toFixed(3)).join(", ");
      console.log(
        `output flood, ${(seqBytes(LAST) / 1e6).toFixed(1)} MB from \`${seqCommand(LAST)}\` in the shell, ${RUNS} runs: ` +
          `to the pixels on screen ${seconds(screenRuns)} s; ` +
          `to the widget's render event ${seconds(widgetRuns)} s; ` +
          `plain tmux client ${seconds(plainRuns)} s (tmux sent it ${plainBytes.map((bytes) => (bytes / 1e6).toFixed(1)).join(", ")} MB); ` +
          `pixels ratio per run ${ratios.map((ratio) => `${ratio.toFixed(2)}×`).join(", ")}, ` +
          `worst ${Math.max(...ratios).toFixed(2)}× (target ≤ 1.5× in every run)`,
      );
      const hostile: string[] = [];
      for (const kind of HOSTILE) {
        const page = await app.driver.executeAsyncScript<{ roundTrips: number[] } | string>(
          FLOOD_SCRIPT,
          `emit ${kind}; echo hostile-${kind}-done`,
          `hostile-${kind}-done`,
          PROBE_EVERY_MS,
        );
        if (typeof page === "string") throw new Error(`${kind} failed: ${page}`);
        await shellWaits(app, await currentAgent(app));
        await screenShowsBuffer(app, `after ${kind}`);
        hostile.push(`${kind} (${page.roundTrips.length} calls) ${roundTripFigures(page.roundTrips)}`);
      }
      console.log(
        `host calls, one every ${PROBE_EVERY_MS} ms, during hostile output until the next line is drawn: ${hostile.join("; ")} ` +
          `(target p99 ≤ 100 ms during each)`,
      );
      console.log(
        `host calls, one every ${PROBE_EVERY_MS} ms: during the floods (${roundTrips.length} calls) ${roundTripFigures(roundTrips)}; ` +
          `at rest (${atRestTrips.length} calls) ${roundTripFigures(atRestTrips)} (target p99 ≤ 100 ms during the flood)`,
      );

    } finally {
      watch.stop();
    }

    const perAgent = (withAgents.pss - withOne.pss) / (AGENTS - 1);
    memoryLine = (floor) =>
      `memory (PSS of the app and its web processes): bare WebKitGTK window ${describeSettings(settings)}, at rest ${mib(floor.pss)} ` +
        `(${floor.processes} processes); app with a workspace ${mib(atRest.pss)} (${atRest.processes} processes), ` +
        `ratio ${(atRest.pss / floor.pss).toFixed(2)}× (target ≤ 1.1×); ` +
        `with one agent and its terminal shown ${mib(withOne.pss)}, ` +
        `with ${AGENTS} agents and one terminal shown ${mib(withAgents.pss)} (${withAgents.processes} processes); ` +
        `with each of them having filled the ${scrollback.toLocaleString("en-US")} lines of scrollback ${mib(withScrollback.pss)} ` +
        `(${mib(withScrollback.pss - withAgents.pss)} more); ` +
        `${mib(perAgent)} = ${((perAgent * 1024) / 1e6).toFixed(1)} MB more per further agent (target ≤ 5 MB); ` +
        `private dirty memory, which other WebKit processes on the machine leave alone: bare window ${mib(floor.dirty)}, ` +
        `app with a workspace ${mib(atRest.dirty)}, ratio ${(atRest.dirty / floor.dirty).toFixed(2)}×`;
    console.log(
      `memory over ${SWITCHES} switches between the ${AGENTS} agents, settled every ${MEMORY_EVERY} ${growth(switches, "switches")}`,
    );
    console.log(
      `memory over ${OPENINGS} openings and closings of the Add Agent dialog, settled every ${MEMORY_EVERY} ${growth(openings, "openings")}`,
    );
  } finally {
    await app.close();
  }
  // Measured alone once the app has gone, so the two never share the machine's memory.
  const bare = await startBareWindow(display, settings);
  console.log(memoryLine(await bare.memory(REST_MS).finally(() => bare.close())));
} finally {
  await display.stop();
}
