// The split view on the real app under Xvfb (the automation build), against
// one pane measured in the same run:
// 1. keystroke to echo in the focused one of four panes in a grid, to the
//    pixels on screen, quiet and while another pane takes 20 MB floods one
//    after another, against the same agent shown alone before the panes
//    opened and again after they closed (the load of a shared machine drifts
//    meanwhile; both ends of the run are the reference);
// 2. the memory each further pane shown costs, over several openings and
//    closings of the three panes beside the first, read once memory settles.
//    WebKit gives the automation no way to run a full collection, so each
//    reading is private dirty memory once it settles, beside the JavaScript
//    heap after the latest collection (from the collector's own log) and the
//    load average, and the figure is the median of the cycles.
import { readFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { App, startDisplay } from "../e2e/harness";
import { terminalBox, type TerminalBox } from "../e2e/screenRows";
import {
  addAgent,
  addWorkspace,
  click,
  contextClick,
  createTask,
  currentAgent,
  menuItem,
  selectWorkspace,
  shellWaits,
  visible,
  withPlainPrompt,
} from "../e2e/ui";
import { LOG_COLLECTIONS, collectionsOf } from "./collections";
import { KEYS, keystrokes } from "./keystrokes";
import { settledMemoryOf } from "./memory";
import { ScreenWatch } from "./screenWatch";
import { median, p95 } from "./stats";

const PANES = 4;
const CYCLES = 3;
const LAST = 2_600_000; // `seq 1 LAST` writes about 20 MB
const FLOOD_BYTES_MB = 19.7;
const REST_MS = 3000;
const SCRIPT_LIMIT_MS = 300_000;

const ms = (value: number) => `${value.toFixed(1)} ms`;
const mib = (kib: number) => `${(kib / 1024).toFixed(1)} MiB`;
const load = () => `load ${loadavg()[0].toFixed(1)}`;

// Floods the pane of `agentId` again and again, each flood once the last one's last line is shown, until stopped.
const FLOODING_SCRIPT = `
const [agentId, command, last] = arguments;
const widget = window.kestrumTerminals[agentId];
const state = (window.benchFloods = { running: true, floods: 0 });
const shown = () => {
  const buffer = widget.buffer.active;
  for (let row = buffer.viewportY; row < buffer.viewportY + widget.rows; row++)
    if (buffer.getLine(row)?.translateToString(true).trimEnd() === last) return true;
  return false;
};
const one = () => new Promise((resolve) => {
  const listener = widget.onRender(() => {
    if (!shown()) return;
    listener.dispose();
    resolve();
  });
  widget.input("clear; " + command + "\\r", true);
});
(async () => {
  while (state.running) {
    await one();
    state.floods++;
  }
})();`;

// Stops after the flood under way, once its last line is shown.
const STOP_FLOODING_SCRIPT = `
const done = arguments[0];
const state = window.benchFloods;
state.running = false;
const floods = state.floods;
const wait = () => (state.floods > floods ? done(state.floods) : setTimeout(wait, 50));
wait();`;

async function settledMemory(app: App) {
  const last = await settledMemoryOf(Number(readFileSync(join(app.dir, "app.pid"), "utf8")), REST_MS);
  const heap = collectionsOf(join(app.dir, "app.log")).at(-1)?.after ?? 0;
  return { ...last, heap, load: loadavg()[0] };
}
type Reading = Awaited<ReturnType<typeof settledMemory>>;

async function openBeside(app: App, agent: string): Promise<void> {
  await contextClick(app, By.css(`[data-agent-id="${agent}"]`));
  await click(app, menuItem("Open Beside"));
  await visible(app, By.css(`[data-split-pane="${agent}"] [data-terminal-agent="${agent}"] .xterm-screen`));
  await shellWaits(app, agent);
}

async function closePane(app: App, agent: string): Promise<void> {
  await click(app, By.css(`[data-split-pane="${agent}"] button[aria-label="Close Pane"]`));
  await app.driver.wait(
    async () => (await app.driver.findElements(By.css(`[data-split-pane="${agent}"]`))).length === 0,
    30_000,
    `the pane of ${agent} stayed`,
  );
}

// The focused terminal, without a blinking cursor (which would change the screen by itself), on screen.
async function focusedBox(app: App, agent: string): Promise<TerminalBox> {
  await shellWaits(app, agent);
  await app.driver.executeScript("for (const widget of Object.values(window.kestrumTerminals ?? {})) widget.options.cursorBlink = false");
  const box = await terminalBox(app);
  if (!box) throw new Error("no focused terminal on screen");
  return box;
}

const display = await startDisplay();
try {
  const app = await App.start({
    display,
    prepare: (env) => {
      withPlainPrompt(env);
      Object.assign(env, LOG_COLLECTIONS);
    },
  });
  try {
    await app.driver.manage().setTimeouts({ script: SCRIPT_LIMIT_MS });
    await addWorkspace(app, join(app.env.HOME!, "projects", "bench"));
    await selectWorkspace(app, "bench");
    await shellWaits(app, await createTask(app, "Bench"));
    const agents = [await currentAgent(app)];
    while (agents.length < PANES) {
      const agent = await addAgent(app, "Bench", "");
      await shellWaits(app, agent);
      agents.push(agent);
    }
    const [first, flooded, , focused] = agents as [string, string, string, string];
    await click(app, By.css(`[data-agent-id="${first}"]`));
    const oneBox = await focusedBox(app, first);
    const watch = ScreenWatch.start(app, oneBox.window);
    try {
      const oneBefore = await keystrokes(app, watch, oneBox);
      const oneBeforeLoad = load();
      for (const agent of agents.slice(1)) await openBeside(app, agent);
      await click(app, By.css('[role="radio"][aria-label="Grid"]'));
      await visible(app, By.css(`[data-split-pane="${focused}"][data-focused] .xterm-screen`));
      const splitBox = await focusedBox(app, focused);
      const quiet = await keystrokes(app, watch, splitBox);
      const quietLoad = load();
      await app.driver.executeScript(FLOODING_SCRIPT, flooded, `seq 1 ${LAST}`, String(LAST));
      const during = await keystrokes(app, watch, splitBox);
      const duringLoad = load();
      const floods = await app.driver.executeAsyncScript<number>(STOP_FLOODING_SCRIPT);
      for (const agent of agents.slice(1)) await closePane(app, agent);
      const oneAgainBox = await focusedBox(app, first);
      const oneAfter = await keystrokes(app, watch, oneAgainBox);
      const oneAfterLoad = load();

      const onePane = median([...oneBefore.screen, ...oneAfter.screen]);
      const figures = (keys: { screen: number[]; widget: number[] }, at: string) =>
        `median ${ms(median(keys.screen))}, p95 ${ms(p95(keys.screen))} (render event ${ms(median(keys.widget))}; ${at})`;
      console.log(
        `split view, keystroke to echo to the pixels on screen, ${KEYS} keys each: ` +
          `one pane (widget ${oneBox.cols}x${oneBox.rows}) before ${figures(oneBefore, oneBeforeLoad)}, ` +
          `after ${figures(oneAfter, oneAfterLoad)}, both ${ms(onePane)}; ` +
          `four panes in a grid, the focused one ${splitBox.cols}x${splitBox.rows}: quiet ${figures(quiet, quietLoad)}; ` +
          `while another pane takes ${floods} floods of ${FLOOD_BYTES_MB} MB ${figures(during, duringLoad)}, ` +
          `${ms(median(during.screen) - onePane)} over one pane (target: within 16.7 ms)`,
      );
    } finally {
      watch.stop();
    }

    // Memory with one pane, then with four, CYCLES times.
    const readings: { panes: number; reading: Reading }[] = [{ panes: 1, reading: await settledMemory(app) }];
    for (let cycle = 0; cycle < CYCLES; cycle++) {
      for (const agent of agents.slice(1)) await openBeside(app, agent);
      readings.push({ panes: PANES, reading: await settledMemory(app) });
      if (cycle === CYCLES - 1) break;
      for (const agent of agents.slice(1)) await closePane(app, agent);
      await shellWaits(app, first);
      readings.push({ panes: 1, reading: await settledMemory(app) });
    }
    // Each opening against the one pane before it; the first is before any pane was ever closed.
    const openings = readings.flatMap(({ panes, reading }, i) =>
      panes === 1 ? [] : [{ dirty: reading.dirty - readings[i - 1]!.reading.dirty, pss: reading.pss - readings[i - 1]!.reading.pss }],
    );
    const perPane = (kib: number) => mib(kib / (PANES - 1));
    const ones = readings.filter(({ panes }) => panes === 1).map(({ reading }) => reading.dirty);
    const shown = readings
      .map(
        ({ panes, reading }) =>
          `${panes}: ${mib(reading.dirty)} (PSS ${mib(reading.pss)}, web process ${mib(reading.dirtyByProgram.WebKitWebProces ?? 0)}, ` +
          `heap ${mib(reading.heap)}, load ${reading.load.toFixed(1)})`,
      )
      .join("; ");
    console.log(
      `split view memory, private dirty of the app and its web processes by panes shown, settled, ${CYCLES} openings: ${shown}; ` +
        `per pane beyond the first at the first opening ${perPane(openings[0]!.dirty)} (PSS ${perPane(openings[0]!.pss)}) (target ≤ 15 MiB), ` +
        `at the later ones ${openings.slice(1).map((opening) => perPane(opening.dirty)).join(", ")}; ` +
        `one pane again after each closing, against the one pane before: ${ones.slice(1).map((one, i) => mib(one - ones[i]!)).join(", ")} more`,
    );
  } finally {
    await app.close();
  }
} finally {
  await display.stop();
}
