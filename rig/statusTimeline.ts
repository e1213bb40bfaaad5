// A scripted session of a real agent program, its status sampled every
// 100 ms on both of the app's paths against the state the rig drove it into,
// and the figures of that run: agreement, how late each change was seen, and
// waiting episodes that were not there or were missed.
import { execFile } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { agentTypeRegistry, type AgentType } from "../ui/agents/agentTypeRegistry";
import { NOTIFY_AFTER_MS } from "../ui/attention/attention";
import { classifyPaneSnapshot } from "../ui/detection/paneSnapshot";
import type { AgentStatus } from "../ui/detection/types";
import { AgentRun, SESSION, type Program } from "./agentRun";
import { StatusWatch } from "./statusWatch";

const run = promisify(execFile);
export const SAMPLE_MS = 100;
const SCREEN_POLL_MS = 50;
/** How long each driven state is held, longer than the background poll's interval. */
export const DWELL_MS = 4000;
// Guards against a hang, never a measure of speed.
const STEP_LIMIT_MS = 60_000;

/** Each of the app's two ways, from the screen alone and with the program's own events. */
export type Path = "onScreen" | "offScreen" | "onScreenEvents" | "offScreenEvents";
export const PATHS: Path[] = ["onScreen", "onScreenEvents", "offScreen", "offScreenEvents"];
/** How soon each path must show a change; also the grace after a driven change that agreement leaves out. */
export const LATENCY_BOUND_MS: Record<Path, number> = { onScreen: 1000, offScreen: 3500, onScreenEvents: 1000, offScreenEvents: 3500 };
/** How long before the rig sees a state that ends the last one by itself a path may show it: the programs' events lead their screens by up to 0.9 s. */
export const EARLY_MS = 1000;
const PATH_TITLES: Record<Path, string> = {
  onScreen: "on screen",
  onScreenEvents: "on screen + events",
  offScreen: "off screen",
  offScreenEvents: "off screen + events",
};

export interface Step {
  state: string;
  expected: AgentStatus;
  act?: (run: AgentRun) => Promise<void> | void;
  /** The screen that shows the state: the truth starts when the rig first sees it. */
  shows: (screen: string, run: AgentRun) => boolean;
  /** Held this long once shown before the next step acts; a state that ends by itself holds none. */
  dwellMs?: number;
  /** The status the act puts the program in before the state shows (a message sent makes it work first); the change counts from there. */
  via?: AgentStatus;
}

export interface Flow {
  program: Program;
  type: AgentType;
  trusted: boolean;
  steps: Step[];
}

export interface Sample {
  t: number;
  /** Index of the step whose state holds, -1 before the first. */
  step: number;
  /** Between a step's act and the screen showing its state: the truth is not known, so agreement leaves it out. */
  moving: boolean;
  onScreen: AgentStatus;
  offScreen: AgentStatus;
  onScreenEvents: AgentStatus;
  offScreenEvents: AgentStatus;
}

export interface Timeline {
  flow: Flow;
  /** When each step's state was first seen. */
  starts: number[];
  samples: Sample[];
  end: number;
}

export interface Screen {
  file: string;
  expected: AgentStatus;
  text: string;
}

/**
 * Drives the flow, sampling both paths all along. Returns the timeline and the
 * screens worth keeping: each state as first seen, and the first capture in
 * each state that the background classification read otherwise after the grace.
 */
export async function runFlow(flow: Flow): Promise<{ timeline: Timeline; screens: Screen[] }> {
  const agent = await AgentRun.start(flow.program, flow.trusted, { reporting: true });
  const watch = new StatusWatch(SESSION, flow.type, agent.tmuxEnv, agent.control);
  const config = agentTypeRegistry[flow.type].detection.config;
  const capture = async () => (await run("tmux", ["-f", "/dev/null", "capture-pane", "-p", "-J", "-t", `=${SESSION}:`], { env: agent.tmuxEnv })).stdout;
  const starts: number[] = [];
  const samples: Sample[] = [];
  const screens: Screen[] = [];
  const seen = new Map<string, number>();
  let current = -1;
  let moving = true;
  const sampler = setInterval(() => samples.push({ t: Date.now(), step: current, moving, ...watch.read() }), SAMPLE_MS);
  const fileOf = (state: string, suffix = "") => {
    const count = (seen.get(state + suffix) ?? 0) + 1;
    seen.set(state + suffix, count);
    return `${flow.program}-${state}${count > 1 ? `-${count}` : ""}${suffix}.txt`;
  };
  try {
    for (const [index, step] of flow.steps.entries()) {
      // A state that follows by itself takes over from the last one without a gap.
      if (step.act) moving = true;
      await step.act?.(agent);
      const limit = Date.now() + STEP_LIMIT_MS;
      let screen = await capture();
      while (!step.shows(screen, agent)) {
        if (Date.now() > limit) throw new Error(`${flow.program} never showed ${step.state}; last screen:\n${screen}`);
        await new Promise((next) => setTimeout(next, SCREEN_POLL_MS));
        screen = await capture();
      }
      current = index;
      moving = false;
      starts.push(Date.now());
      screens.push({ file: fileOf(step.state), expected: step.expected, text: screen });
      const command = agent.foregroundCommand();
      let kept = false;
      for (const until = Date.now() + (step.dwellMs ?? DWELL_MS); Date.now() < until; ) {
        await new Promise((next) => setTimeout(next, SCREEN_POLL_MS));
        const text = await capture();
        const late = Date.now() - starts[index] > LATENCY_BOUND_MS.onScreen;
        if (!kept && late && classifyPaneSnapshot(text, command, config).status !== step.expected) {
          screens.push({ file: fileOf(step.state, "-misread"), expected: step.expected, text });
          kept = true;
        }
      }
    }
  } finally {
    clearInterval(sampler);
    watch.stop();
    await agent.end();
  }
  return { timeline: { flow, starts, samples, end: samples.at(-1)?.t ?? Date.now() }, screens };
}

export interface StateFigures {
  state: string;
  expected: AgentStatus;
  samples: number;
  /**
   * Per path: share of samples agreeing outside the grace (none when the state
   * was over within it), and the latency of each change into the state.
   */
  agreement: Record<Path, number | undefined>;
  latencies: Record<Path, (number | undefined)[]>;
}

export interface Episode {
  path: Path;
  from: number;
  to: number;
  /** The state the run was in when the episode began. */
  state: string;
}

export interface Figures {
  program: Program;
  states: StateFigures[];
  overall: Record<Path, number>;
  falseWaiting: Episode[];
  missedWaiting: Episode[];
  /** The states in the order the run reached them. */
  sequence: string[];
}

function byPath<T>(value: (path: Path) => T): Record<Path, T> {
  return Object.fromEntries(PATHS.map((path) => [path, value(path)])) as Record<Path, T>;
}

function runsOf(samples: Sample[], holds: (sample: Sample) => boolean): { from: number; to: number; first: Sample }[] {
  const runs: { from: number; to: number; first: Sample }[] = [];
  for (const [i, sample] of samples.entries()) {
    if (!holds(sample)) continue;
    const last = runs.at(-1);
    if (last && holds(samples[i - 1])) last.to = sample.t;
    else runs.push({ from: sample.t, to: sample.t, first: sample });
  }
  return runs;
}

export function score({ flow, starts, samples, end }: Timeline): Figures {
  const steps = flow.steps;
  const expectedAt = (sample: Sample) => (sample.step < 0 ? undefined : steps[sample.step].expected);
  const byState = new Map<string, StateFigures & { agreeing: Record<Path, number>; counted: Record<Path, number> }>();
  for (const [index, step] of steps.entries()) {
    const from = starts[index];
    if (from === undefined) continue;
    const to = starts[index + 1] ?? end;
    const changed = index === 0 || (step.via ?? steps[index - 1].expected) !== step.expected;
    const figures =
      byState.get(step.state) ??
      byState
        .set(step.state, {
          state: step.state,
          expected: step.expected,
          samples: 0,
          agreement: byPath(() => undefined),
          latencies: byPath(() => []),
          agreeing: byPath(() => 0),
          counted: byPath(() => 0),
        })
        .get(step.state)!;
    const within = samples.filter((sample) => sample.step === index && !sample.moving);
    figures.samples += within.length;
    // A state that ends by itself: the program may say so before the screen the rig reads shows it.
    const next = steps[index + 1];
    const early = (sample: Sample, path: Path) =>
      next !== undefined && !next.act && to - sample.t <= EARLY_MS && sample[path] === next.expected;
    for (const path of PATHS) {
      const grace = changed ? LATENCY_BOUND_MS[path] : 0;
      for (const sample of within) {
        if (sample.t - from < grace) continue;
        figures.counted[path]++;
        if (sample[path] === step.expected || early(sample, path)) figures.agreeing[path]++;
      }
      // A change is seen once the path agrees and stays so to the state's end or for the next second.
      if (changed) {
        const seen = within.find((sample, i) =>
          within.slice(i).filter((later) => later.t - sample.t < 1000).every((later) => later[path] === step.expected),
        );
        figures.latencies[path].push(seen && seen.t <= to ? seen.t - from : undefined);
      }
    }
  }
  const states = [...byState.values()].map(({ agreeing, counted, ...figures }) => ({
    ...figures,
    agreement: byPath((path) => (counted[path] === 0 ? undefined : agreeing[path] / counted[path])),
  }));
  const overall = Object.fromEntries(
    PATHS.map((path) => {
      const counted = [...byState.values()].reduce((sum, figures) => sum + figures.counted[path], 0);
      const agreeing = [...byState.values()].reduce((sum, figures) => sum + figures.agreeing[path], 0);
      return [path, agreeing / Math.max(1, counted)];
    }),
  ) as Record<Path, number>;

  const truthWaiting = runsOf(samples, (sample) => expectedAt(sample) === "waiting_input");
  const falseWaiting: Episode[] = [];
  const missedWaiting: Episode[] = [];
  const stateAt = (sample: Sample) => (sample.step < 0 ? "start" : steps[sample.step].state);
  for (const path of PATHS) {
    const bound = LATENCY_BOUND_MS[path];
    // A status still waiting just after a real wait ended is late, not false: no new alert comes of it.
    for (const episode of runsOf(samples, (sample) => sample[path] === "waiting_input")) {
      const real = truthWaiting.some((wait) => wait.from <= episode.to && episode.from <= wait.to + bound);
      if (!real && episode.to - episode.from >= NOTIFY_AFTER_MS) falseWaiting.push({ path, from: episode.from, to: episode.to, state: stateAt(episode.first) });
    }
    for (const wait of truthWaiting) {
      const seen = samples.some((sample) => sample[path] === "waiting_input" && sample.t >= wait.from && sample.t <= wait.to + bound);
      if (!seen) missedWaiting.push({ path, from: wait.from, to: wait.to, state: stateAt(wait.first) });
    }
  }
  return { program: flow.program, states, overall, falseWaiting, missedWaiting, sequence: steps.filter((_, i) => starts[i] !== undefined).map((step) => step.state) };
}

const percent = (share: number | undefined) => (share === undefined ? "—" : `${(100 * share).toFixed(1)} %`);
const seconds = (latencies: (number | undefined)[]) =>
  latencies.length === 0 ? "—" : latencies.map((ms) => (ms === undefined ? "never" : `${(ms / 1000).toFixed(2)} s`)).join(", ");

/** The figures as a table per program and state, each path beside its screen-only twin, with the episodes under it. */
export function table(figures: Figures[]): string {
  const header = ["program", "state", "expected", "samples", ...PATHS.flatMap((path) => [PATH_TITLES[path], `latency ${PATH_TITLES[path]}`])];
  const rows = figures.flatMap((program) => [
    ...program.states.map((state) => [
      program.program,
      state.state,
      state.expected,
      String(state.samples),
      ...PATHS.flatMap((path) => [percent(state.agreement[path]), seconds(state.latencies[path])]),
    ]),
    [program.program, "all states", "", "", ...PATHS.flatMap((path) => [percent(program.overall[path]), ""])],
  ]);
  const widths = header.map((title, column) => Math.max(title.length, ...rows.map((row) => row[column].length)));
  const line = (cells: string[]) => `| ${cells.map((cell, column) => cell.padEnd(widths[column])).join(" | ")} |`;
  const lines = [line(header), `|${widths.map((width) => "-".repeat(width + 2)).join("|")}|`, ...rows.map(line)];
  for (const program of figures) {
    const describe = (kind: string, episodes: Episode[]) =>
      `${program.program}: ${episodes.length} ${kind}` +
      episodes.map((episode) => `\n  ${PATH_TITLES[episode.path]} in ${episode.state}, ${((episode.to - episode.from) / 1000).toFixed(1)} s`).join("");
    lines.push("", describe("false waiting episodes (≥ 1.5 s)", program.falseWaiting), describe("missed waiting episodes", program.missedWaiting));
  }
  lines.push(
    "",
    `Sampled every ${SAMPLE_MS} ms; agreement leaves out ${LATENCY_BOUND_MS.onScreen / 1000} s (on screen) and ${LATENCY_BOUND_MS.offScreen / 1000} s (off screen) after each driven change of status.`,
    "Latency runs from the first capture that shows the state; a path that showed it before then reads 0.",
    `A state that follows the last by itself counts as agreeing up to ${EARLY_MS / 1000} s before the rig sees it on screen, on every path.`,
  );
  return lines.join("\n");
}

/** Writes the screens with an INDEX.md in the format the fixtures' scorer reads. */
export function writeScreens(folder: string, screens: Screen[]): void {
  for (const screen of screens) writeFileSync(join(folder, screen.file), screen.text);
  const index = ["# Screens of the real agent programs over a scripted session, captured by the rig", "", "| file | state |", "|---|---|"];
  writeFileSync(join(folder, "INDEX.md"), [...index, ...screens.map((screen) => `| ${screen.file} | ${screen.expected} |`), ""].join("\n"));
}
