// Terminal benchmarks on the real app under Xvfb (the automation build), each
// against a plain C++ tmux client measured in the same run:
// 1. keystroke to echo: a key given to the widget until the widget has drawn
//    its echo, against the same key through a plain client of a session of
//    the same tmux server;
// 2. output flood: 20 MB of `seq` in the agent's shell until the widget has
//    drawn the last line, against the same in a second session read by the
//    plain client, with the page's host calls timed meanwhile;
// 3. memory of the app and its web processes with a workspace, then with one
//    agent and its terminal, then with ten agents, against a bare WebKitGTK
//    window at rest; then after opening and closing a dialog twenty times,
//    against the same app before (each opening adds a style sheet and takes
//    it away, which made WebKit keep another copy of variable web fonts).
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, Key } from "selenium-webdriver";
import { App, startDisplay } from "../e2e/harness";
import { startBareWindow } from "./bareWindow";
import { memoryOf } from "./memory";
import { plainClientFor, runPlainClient } from "./plainClient";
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
  visible,
} from "../e2e/ui";

const KEYS = 200;
// Keys come at a fast typist's pace, not back to back: output that follows
// a write within the same frame waits for that frame by design.
const KEY_PAUSE_MS = 50;
const LAST = 2_600_000; // `seq 1 LAST` writes about 20 MB
const RUNS = 3;
const AGENTS = 10;
const DIALOGS = 20;
const PROBE_EVERY_MS = 50;
const REST_MS = 3000;
// The page's scripts run for seconds; this only guards against a hang.
const SCRIPT_LIMIT_MS = 300_000;
const PROMPT = "$ ";

const sorted = (values: number[]) => [...values].sort((a, b) => a - b);
const median = (values: number[]) => sorted(values)[Math.floor(values.length / 2)];
const p95 = (values: number[]) => sorted(values)[Math.ceil(values.length * 0.95) - 1];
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

// The login shells of the bench's sessions show a plain prompt.
function withPlainPrompt(env: NodeJS.ProcessEnv): void {
  writeFileSync(join(env.HOME!, ".bash_profile"), `PS1='${PROMPT}'\n`);
}

// The live widget is the agent's and its shell waits at the prompt.
async function shellReady(app: App, agentId: string): Promise<void> {
  await app.driver.wait(
    () =>
      app.driver.executeScript<boolean>(
        `const [agentId, prompt] = arguments;
         const widget = window.kestrumLiveTerminal;
         const container = document.querySelector('[data-terminal-agent="' + agentId + '"]');
         if (!widget?.element || !container?.contains(widget.element)) return false;
         const buffer = widget.buffer.active;
         const line = buffer.getLine(buffer.baseY + buffer.cursorY)?.translateToString(true);
         return line?.trimEnd() === prompt.trimEnd() && buffer.cursorX === prompt.length;`,
        agentId,
        PROMPT,
      ),
    UI_LIMIT_MS,
    `the terminal of ${agentId} never showed its prompt`,
  );
}

// A new task, then an agent added through the task's menu, each once its shell is up.
async function newTask(app: App, name: string): Promise<void> {
  await shellReady(app, await createTask(app, name));
}

async function newAgent(app: App, task: string): Promise<void> {
  await shellReady(app, await addAgent(app, task, ""));
}

async function openAndCloseAddAgent(app: App, task: string): Promise<void> {
  await contextClick(app, By.xpath(`//*[@data-task-id]//*[normalize-space()="${task}"]`));
  await click(app, menuItem("Add Agent"));
  await visible(app, By.css('[role="dialog"] input'));
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await dialogGone(app);
}

// Each key waits for the previous one to be erased again, so every echo
// lands in the same cell; a sample ends with the paint that shows it there.
const ECHO_SCRIPT = `
const [count, pause, done] = arguments;
const widget = window.kestrumLiveTerminal;
const painted = (row, col, chars) => new Promise((resolve) => {
  const listener = widget.onRender(({ start, end }) => {
    const buffer = widget.buffer.active;
    const shown = row - buffer.viewportY;
    if (shown < start || shown > end || buffer.getLine(row)?.getCell(col)?.getChars() !== chars) return;
    listener.dispose();
    resolve(performance.now());
  });
});
(async () => {
  const samples = [];
  for (let i = 0; i < count; i++) {
    const buffer = widget.buffer.active;
    const row = buffer.baseY + buffer.cursorY;
    const col = buffer.cursorX;
    const echoed = painted(row, col, "x");
    const start = performance.now();
    widget.input("x", true);
    samples.push((await echoed) - start);
    const erased = painted(row, col, "");
    widget.input("\\x7f", true);
    await erased;
    await new Promise((next) => setTimeout(next, pause));
  }
  done(samples);
})().catch((error) => done(String(error)));`;

// Ends with the paint that shows the line \`last\`; meanwhile a cheap host
// call goes out every PROBE_EVERY_MS, each once the one before has answered.
const FLOOD_SCRIPT = `
const [command, last, every, done] = arguments;
const widget = window.kestrumLiveTerminal;
const ipc = window.webkit.messageHandlers.ipc;
const shown = () => {
  const buffer = widget.buffer.active;
  for (let row = buffer.viewportY; row < buffer.viewportY + widget.rows; row++)
    if (buffer.getLine(row)?.translateToString(true).trimEnd() === last) return true;
  return false;
};
const drawn = new Promise((resolve) => {
  const listener = widget.onRender(() => {
    if (!shown()) return;
    listener.dispose();
    resolve(performance.now());
  });
});
const roundTrips = [];
let flooding = true;
const probe = async () => {
  while (flooding) {
    const sent = performance.now();
    await ipc.postMessage(JSON.stringify({ cmd: "app.version", args: {} }));
    roundTrips.push(performance.now() - sent);
    await new Promise((next) => setTimeout(next, Math.max(0, sent + every - performance.now())));
  }
};
const start = performance.now();
widget.input(command + "\\r", true);
const probing = probe();
drawn
  .then(async (end) => {
    flooding = false;
    await probing;
    done({ seconds: (end - start) / 1000, roundTrips });
  })
  .catch((error) => done(String(error)));`;


const display = await startDisplay();
try {
  const bare = await startBareWindow(display);
  const floor = await bare.memory(REST_MS).finally(() => bare.close());
  const app = await App.start({ display, prepare: withPlainPrompt });
  try {
    await app.driver.manage().setTimeouts({ script: SCRIPT_LIMIT_MS });
    const folder = join(app.env.HOME!, "projects", "bench");
    await addWorkspace(app, folder);
    await selectWorkspace(app, "bench");
    const atRest = await memoryAtRest(app);

    await newTask(app, "Bench");
    const withOne = await memoryAtRest(app);
    for (let i = 1; i < AGENTS; i++) await newAgent(app, "Bench");
    await app.driver.wait(
      async () => (await app.driver.findElements(By.css("[data-agent-id]"))).length === AGENTS,
      UI_LIMIT_MS,
      `${AGENTS} agent rows never showed`,
    );
    const withAgents = await memoryAtRest(app);

    for (let i = 0; i < DIALOGS; i++) await openAndCloseAddAgent(app, "Bench");
    const afterDialogs = await memoryAtRest(app);

    const client = await plainClientFor(app, folder);

    const pageKeys = await app.driver.executeAsyncScript<number[] | string>(ECHO_SCRIPT, KEYS, KEY_PAUSE_MS);
    if (typeof pageKeys === "string") throw new Error(`page keystrokes failed: ${pageKeys}`);
    const plainKeys = runPlainClient<{ samples_ms: number[] }>(client, "bench-keys", "keys", String(KEYS)).samples_ms;
    app.tmux("kill-session", "-t", "=bench-keys");
    console.log(
      `keystroke to echo at the shell prompt, ${KEYS} keys (widget ${client.size}): ` +
        `page median ${ms(median(pageKeys))}, p95 ${ms(p95(pageKeys))}; ` +
        `plain tmux client median ${ms(median(plainKeys))}, p95 ${ms(p95(plainKeys))}; ` +
        `median ${ms(median(pageKeys) - median(plainKeys))} slower (target ≤ 16.7 ms), ` +
        `ratio ${(median(pageKeys) / median(plainKeys)).toFixed(0)}×`,
    );

    // A new last line each run, so an earlier run's screen never ends one.
    const pageRuns: number[] = [];
    const plainRuns: number[] = [];
    const plainBytes: number[] = [];
    const roundTrips: number[] = [];
    for (let run = 0; run < RUNS; run++) {
      const last = LAST + run;
      const page = await app.driver.executeAsyncScript<{ seconds: number; roundTrips: number[] } | string>(
        FLOOD_SCRIPT,
        seqCommand(last),
        String(last),
        PROBE_EVERY_MS,
      );
      if (typeof page === "string") throw new Error(`page flood failed: ${page}`);
      pageRuns.push(page.seconds);
      roundTrips.push(...page.roundTrips);
      await shellReady(app, await currentAgent(app));

      const session = `bench-flood-${run}`;
      const plain = runPlainClient<{ seconds: number; bytes: number }>(client, session, "flood", seqCommand(last), String(last));
      app.tmux("kill-session", "-t", `=${session}`);
      plainRuns.push(plain.seconds);
      plainBytes.push(plain.bytes);
    }
    const pageSeconds = median(pageRuns);
    const plainSeconds = median(plainRuns);
    console.log(
      `output flood, ${(seqBytes(LAST) / 1e6).toFixed(1)} MB from \`${seqCommand(LAST)}\` in the shell (median of ${RUNS}): ` +
        `page ${pageSeconds.toFixed(3)} s, plain tmux client ${plainSeconds.toFixed(3)} s ` +
        `(tmux sent it ${(median(plainBytes) / 1e6).toFixed(1)} MB); ` +
        `ratio ${(pageSeconds / plainSeconds).toFixed(2)}× (target ≤ 1.5×)`,
    );
    console.log(
      `host calls during the flood, one every ${PROBE_EVERY_MS} ms (${roundTrips.length} calls): ` +
        `round trip median ${ms(median(roundTrips))}, max ${ms(Math.max(...roundTrips))} (target < 100 ms)`,
    );

    const perAgent = (withAgents.pss - withOne.pss) / (AGENTS - 1);
    console.log(
      `memory (PSS of the app and its web processes): bare WebKitGTK window at rest ${mib(floor.pss)} ` +
        `(${floor.processes} processes); app with a workspace ${mib(atRest.pss)} (${atRest.processes} processes), ` +
        `ratio ${(atRest.pss / floor.pss).toFixed(2)}× (target ≤ 1.1×); ` +
        `with one agent and its terminal shown ${mib(withOne.pss)}, ` +
        `with ${AGENTS} agents and one terminal shown ${mib(withAgents.pss)} (${withAgents.processes} processes); ` +
        `${mib(perAgent)} = ${((perAgent * 1024) / 1e6).toFixed(1)} MB more per further agent (target ≤ 5 MB)`,
    );
    console.log(
      `memory after the Add Agent dialog was opened and closed ${DIALOGS} times: ${mib(afterDialogs.pss)}, ` +
        `${mib(afterDialogs.pss - withAgents.pss)} more than before (${mib((afterDialogs.pss - withAgents.pss) / DIALOGS)} each)`,
    );
  } finally {
    await app.close();
  }
} finally {
  await display.stop();
}
