// Agent start on the real app under Xvfb (the automation build): from the
// click on "Create Task" until the new agent's shell prompt is on screen,
// against the same login shell started directly in a session of the same
// tmux server by a plain client, with a plain start-up file and with one
// that sleeps 0.5 s. The host call made before the tmux client starts is
// timed apart, to tell how much of the difference is its.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { App, startDisplay, type Display } from "../e2e/harness";
import { plainClientFor, runPlainClient } from "./plainClient";
import { addWorkspace, button, click, createTask, currentAgent, fillNamingDialog, selectWorkspace } from "../e2e/ui";

const RUNS = 7;
const PROMPT = "$ ";
const STARTUP_FILES = [
  { name: "plain start-up file", profile: `PS1='${PROMPT}'\n` },
  { name: "start-up file that sleeps 0.5 s", profile: `sleep 0.5\nPS1='${PROMPT}'\n` },
];

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value: number) => `${value.toFixed(0)} ms`;

// Clicks the dialog's "Create Task" and resolves, at the first animation
// frame that shows it, with the time until another agent's terminal than
// `before` waits at the prompt.
const CREATE_SCRIPT = `
const [before, prompt, done] = arguments;
const create = [...document.querySelectorAll('[role="dialog"] button')].find(
  (candidate) => candidate.textContent.trim() === "Create Task");
const ready = () => {
  const widget = window.kestrumLiveTerminal;
  const container = widget?.element?.closest("[data-terminal-agent]");
  if (!container || container.dataset.terminalAgent === before) return false;
  const buffer = widget.buffer.active;
  const line = buffer.getLine(buffer.baseY + buffer.cursorY)?.translateToString(true);
  return line?.trimEnd() === prompt.trimEnd() && buffer.cursorX === prompt.length;
};
const start = performance.now();
create.click();
const frame = () => (ready() ? done(performance.now() - start) : requestAnimationFrame(frame));
requestAnimationFrame(frame);`;

// The one host call a terminal makes before its tmux client runs, timed in
// the page: the session record, the client's command and the login shell's
// environment, and the spawn. The client it starts is killed at once.
const HOST_CALL_SCRIPT = `
const [name, cwd, done] = arguments;
const ipc = window.webkit.messageHandlers.ipc;
const call = async (cmd, args) => {
  const raw = await ipc.postMessage(JSON.stringify({ cmd, args }));
  const answer = typeof raw === "string" ? JSON.parse(raw) : raw;
  if ("err" in answer) throw answer.err;
  return answer.ok;
};
(async () => {
  const request = { name, cwd, cols: 80, rows: 24, tmuxSessionName: name, agentType: "terminal", conversation: {} };
  const start = performance.now();
  const id = await call("pty.spawn_session", { request });
  const elapsed = performance.now() - start;
  await call("pty.kill", { id });
  done(elapsed);
})().catch((error) => done(String(error)));`;

async function measure(display: Display, profile: string) {
  const app = await App.start({
    display,
    prepare: (env) => writeFileSync(join(env.HOME!, ".bash_profile"), profile),
  });
  try {
    const folder = join(app.env.HOME!, "projects", "bench");
    await addWorkspace(app, folder);
    await selectWorkspace(app, "bench");
    // The first task starts the tmux server; the runs that follow find it up.
    let before = await createTask(app, "Warm-up");
    const client = await plainClientFor(app, folder);

    const page: number[] = [];
    const plain: number[] = [];
    const calls: number[] = [];
    for (let run = 0; run < RUNS; run++) {
      await click(app, button("Add Task"));
      await fillNamingDialog(app, "e.g., Feature implementation", `Run ${run}`);
      page.push(await app.driver.executeAsyncScript<number>(CREATE_SCRIPT, before, PROMPT));
      before = await currentAgent(app);

      const session = `bench-start-${run}`;
      const { seconds } = runPlainClient<{ seconds: number }>(client, session, "prompt");
      app.tmux("kill-session", "-t", `=${session}`);
      plain.push(seconds * 1000);

      const name = `bench-call-${run}`;
      const timed = await app.driver.executeAsyncScript<number | string>(HOST_CALL_SCRIPT, name, folder);
      if (typeof timed === "string") throw new Error(`the host call failed: ${timed}`);
      app.tmux("kill-session", "-t", `=${name}`);
      calls.push(timed);
    }
    return { page: median(page), plain: median(plain), call: median(calls) };
  } finally {
    await app.close();
  }
}

const display = await startDisplay();
try {
  for (const { name, profile } of STARTUP_FILES) {
    const { page, plain, call } = await measure(display, profile);
    const difference = page - plain;
    console.log(
      `agent start with a ${name} (median of ${RUNS}): "Create Task" to the prompt on screen ${ms(page)}; ` +
        `the same shell in a tmux session by a plain client ${ms(plain)}; ratio ${(page / plain).toFixed(2)}×, ` +
        `${ms(difference)} more. The one host call before the tmux client runs (pty.spawn_session, its login shell ` +
        `included) takes ${ms(call)} of it, ${((call / difference) * 100).toFixed(0)}%`,
    );
  }
} finally {
  await display.stop();
}
