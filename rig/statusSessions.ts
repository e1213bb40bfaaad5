// The scripted sessions of the over-time run: each program walked through
// the states a user meets, each step saying what the rig does, what the
// screen shows once the state holds, and the status the app owes it.
import type { AgentRun } from "./agentRun";
import { FAILURES, LONG_RUN_COMMAND, MARKDOWN_END, QUESTION, QUOTE_CLAUDE_REPLY, QUOTE_REPLY, RUN_COMMAND, STREAM_END } from "./standInApi";
import type { Flow, Step } from "./statusTimeline";

const has = (...texts: string[]) => (screen: string) => texts.every((text) => screen.includes(text));
const lacks = (...texts: string[]) => (screen: string) => texts.every((text) => !screen.includes(text));
const both =
  (...checks: ((screen: string, run: AgentRun) => boolean)[]) =>
  (screen: string, run: AgentRun) =>
    checks.every((check) => check(screen, run));
const count = (run: AgentRun, script: string) => run.api.requests.filter((request) => request.script === script).length;
/** A step whose state shows once the stand-in has had one more request of `script` than when the step acted. */
function answered(step: Omit<Step, "shows">, script: string, shows: (screen: string, run: AgentRun) => boolean): Step {
  let before = Infinity;
  return {
    ...step,
    act: (run) => {
      before = count(run, script);
      return step.act?.(run);
    },
    shows: (screen, run) => count(run, script) > before && shows(screen, run),
  };
}
const working = has("esc to interrupt");
const atRest = both(lacks("esc to interrupt", "esc to cancel"), has("? for shortcuts"));
// A row of the slash-command list: the command, then its description.
const slashList = (screen: string) => /^\s+(?:[❯›]\s+)?\/[\w-]+\s{2,}\S/m.test(screen);
const HELD_AGAIN = "rig:hold and again";
const DRAFT = "a draft I have not sent yet";
const QUEUED = "rig:done a note sent while busy";

/** Types a slash command on an emptied input line and runs it once the line shows it. */
const command = (text: string) => async (run: AgentRun) => {
  await run.keys("C-u");
  run.tmux.sendKeys("agent", [text], { literal: true });
  await run.waitFor(`"${text}" typed`, has(text));
  await run.keys("Enter");
};
/** Closes what is open with Escape, then runs the next slash command. */
const closeThen = (text: string) => async (run: AgentRun) => {
  await run.keys("Escape");
  await run.waitFor("the panel closed", has("? for shortcuts"));
  await command(text)(run);
};
const FOLLOW_UP = "a follow-up typed while it works";
/** Whether `text` shows at least `count` times. */
const times = (text: string, count: number) => (screen: string) => screen.split(text).length > count;

/** A reply streaming, shown once it has been at it `ms` (part of it is on screen). */
function streamingFor(ms: number): Step {
  let sent = Infinity;
  return {
    state: "busy-streaming",
    expected: "busy",
    act: async (run) => {
      await send("rig:stream tell me in parts again")(run);
      sent = Date.now();
    },
    shows: both(working, () => Date.now() - sent >= ms),
    dwellMs: 0,
  };
}

/** A reply that is nothing but the program's own status words; last, since it leaves them on screen. */
function quotedStatusStep(program: "claude" | "codex"): Step {
  return {
    state: "idle-status-words-quoted",
    expected: "idle",
    act: send("rig:quote what does the status line say?"),
    via: "busy",
    // At rest, with the quote the only mention of the interrupt key.
    shows: both(has(program === "claude" ? QUOTE_CLAUDE_REPLY : QUOTE_REPLY, "? for shortcuts"), (screen) => !times("esc to interrupt", 2)(screen)),
  };
}

/** Sends a message on an emptied input line (an interrupted turn may leave its message there). */
const send = (text: string) => async (run: AgentRun) => {
  await run.keys("C-u");
  await run.submit(text);
};

// A message sent while busy: off the input line, or marked as queued.
const queued = (screen: string) => screen.includes(QUEUED) && (/queued/i.test(screen) || !screen.includes(`› ${QUEUED}`));

// What both programs share: the input line, a turn before and while it streams, a queued message, commands, interruptions, failures, a long reply.
function commonSteps(program: "claude" | "codex"): Step[] {
  const approval = (command: string) =>
    program === "claude" ? has(command, "Do you want to proceed?") : both(has(command, "1. "), lacks("esc to interrupt"));
  const approve = (run: AgentRun) => run.choose(program === "claude" ? "Yes" : "Yes, proceed", lacks("1. Yes"));
  // A retry has been made once a second request of the turn has come.
  const retrying = (_screen: string, run: AgentRun) => count(run, "fail") >= 2;
  return [
    { state: "idle-draft", expected: "idle", act: (run) => run.tmux.sendKeys("agent", [DRAFT], { literal: true }), shows: has(DRAFT) },
    {
      state: "idle-slash-list",
      expected: "idle",
      act: (run) => run.tmux.sendKeys("agent", ["C-u", "/"]),
      shows: both(lacks(DRAFT), slashList),
    },
    { state: "idle-start", expected: "idle", act: (run) => run.tmux.sendKeys("agent", ["BSpace"]), shows: both((screen) => !slashList(screen), atRest) },
    { state: "busy-before-first-token", expected: "busy", act: send("rig:hold wait for it"), shows: working },
    {
      state: "busy-message-queued",
      expected: "busy",
      act: async (run) => {
        run.tmux.sendKeys("agent", [QUEUED], { literal: true });
        await run.waitFor("the queued message typed", has(QUEUED));
        await run.pressUntil("Enter", "the message queued", queued);
      },
      shows: both(working, queued),
    },
    {
      state: "idle-queue-done",
      expected: "idle",
      act: (run) => run.api.releaseHeld(),
      shows: both(atRest, (_screen, run) => run.api.requests.some((request) => request.userTexts.some((text) => text.includes(QUEUED)))),
    },
    { state: "busy-streaming", expected: "busy", act: send("rig:stream tell me in parts"), shows: working, dwellMs: 0 },
    { state: "idle-streamed", expected: "idle", shows: both(atRest, has(STREAM_END)) },
    { state: "waiting-tool-approval", expected: "waiting_input", act: send("rig:run run the command"), shows: approval(RUN_COMMAND) },
    { state: "busy-command-running", expected: "busy", act: approve, shows: both(working, lacks("Do you want to proceed?")), dwellMs: 0 },
    // The command's result reaches the stand-in once it has run.
    { state: "idle-command-done", expected: "idle", shows: both(atRest, (_screen, run) => count(run, "after-tool") >= count(run, "run")) },
    { state: "waiting-tool-approval", expected: "waiting_input", act: send("rig:longrun run the long command"), shows: approval(LONG_RUN_COMMAND) },
    { state: "busy-command-running", expected: "busy", act: approve, shows: both(working, lacks("Do you want to proceed?")) },
    { state: "idle-command-interrupted", expected: "idle", act: (run) => run.keys("Escape"), shows: atRest },
    { state: "busy-before-first-token", expected: "busy", act: send(HELD_AGAIN), shows: working },
    // Claude Code puts the interrupted message back on the input line.
    {
      state: "idle-turn-interrupted",
      expected: "idle",
      act: (run) => run.keys("Escape"),
      shows: both(lacks("esc to interrupt"), has(HELD_AGAIN)),
    },
    { state: "busy-api-retrying", expected: "busy", act: send("rig:fail try hard"), shows: both(working, retrying), dwellMs: 0 },
    { state: "idle-after-retries", expected: "idle", shows: both(atRest, (_screen, run) => count(run, "fail") > FAILURES) },
    { state: "busy-streaming", expected: "busy", act: send("rig:markdown what did you find?"), shows: working, dwellMs: 0 },
    { state: "idle-markdown-question", expected: "idle", shows: both(atRest, has(MARKDOWN_END)) },
    streamingFor(1500),
    { state: "idle-stream-interrupted", expected: "idle", act: (run) => run.keys("Escape"), shows: both(lacks("esc to interrupt"), has("? for shortcuts")) },
    // Pickers and panels the user opens between turns ask nothing.
    { state: "idle-model-picker", expected: "idle", act: command("/model"), shows: has(program === "claude" ? "Select model" : "Select Model") },
    {
      state: "idle-permissions-panel",
      expected: "idle",
      act: closeThen("/permissions"),
      shows: has(program === "claude" ? "Recently blocked" : "Update Model Permissions"),
    },
    { state: "idle-resume-picker", expected: "idle", act: closeThen("/resume"), shows: has(program === "claude" ? "Resume session" : "Resume a previous session") },
    {
      state: "idle-compacted",
      expected: "idle",
      act: closeThen("/compact"),
      via: "busy",
      shows: both(lacks("esc to interrupt"), has(program === "claude" ? "Compacted" : "Context compacted")),
    },
  ];
}

export const CLAUDE_FLOW: Flow = {
  program: "claude",
  type: "claude-code-cli",
  trusted: true,
  steps: [
    { state: "waiting-mode-dialog", expected: "waiting_input", shows: has("enter to confirm") },
    { state: "idle-start", expected: "idle", act: (run) => run.choose("No, keep manual mode", lacks("enter to confirm")), shows: has("? for shortcuts") },
    ...commonSteps("claude"),
    { state: "waiting-question", expected: "waiting_input", act: send("rig:ask which colour?"), shows: has(QUESTION.question, QUESTION.options[0]) },
    answered({ state: "idle-question-answered", expected: "idle", act: (run) => run.choose(QUESTION.options[0], has(`→ ${QUESTION.options[0]}`)) }, "after-tool", atRest),
    { state: "idle-plan-mode", expected: "idle", act: (run) => cycleTo(run, "plan mode on"), shows: has("plan mode on") },
    { state: "waiting-plan-approval", expected: "waiting_input", act: send("rig:plan plan the button"), shows: has("Exit plan mode?", "1. Yes") },
    answered({ state: "idle-plan-approved", expected: "idle", act: (run) => run.choose("Yes", lacks("1. Yes")) }, "after-tool", lacks("esc to interrupt", "1. Yes")),
    quotedStatusStep("claude"),
  ],
};

export const CODEX_FLOW: Flow = {
  program: "codex",
  type: "codex-cli",
  trusted: false,
  steps: [
    { state: "waiting-trust-dialog", expected: "waiting_input", shows: has("1. ", "trust") },
    { state: "idle-start", expected: "idle", act: (run) => run.choose("Trust and continue", lacks("Trust and continue")), shows: has("? for shortcuts") },
    ...commonSteps("codex"),
    { state: "busy-before-first-token", expected: "busy", act: send("rig:hold wait once more"), shows: working },
    // Tab queues a follow-up under the working line, listed under a header of its own.
    {
      state: "busy-follow-up-queued",
      expected: "busy",
      act: async (run) => {
        run.tmux.sendKeys("agent", [FOLLOW_UP], { literal: true });
        await run.waitFor("the follow-up typed", has(FOLLOW_UP));
        await run.pressUntil("Tab", "the follow-up queued", has(`↳ ${FOLLOW_UP}`));
      },
      shows: both(working, has(`↳ ${FOLLOW_UP}`)),
    },
    {
      state: "idle-queue-done",
      expected: "idle",
      act: (run) => run.api.releaseHeld(),
      shows: both(atRest, (_screen, run) => run.api.requests.some((request) => request.userTexts.some((text) => text.includes(FOLLOW_UP)))),
    },
    quotedStatusStep("codex"),
  ],
};

/** Shift+Tab through the permission modes until the footer names the one wanted. */
async function cycleTo(run: AgentRun, footer: string): Promise<void> {
  for (let tries = 0; tries < 5 && !run.screen().includes(footer); tries++) {
    const before = run.screen();
    await run.keys("BTab");
    await run.waitFor("the mode changed", (screen) => screen !== before).catch(() => undefined);
  }
}
