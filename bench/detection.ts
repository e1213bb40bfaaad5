// Detection benchmarks:
//   npx tsx bench/detection.ts
// 1. analyzeScreenContent on full 200×60 screens with Claude Code's recogniser, against the generic
//    prompt rules alone and against the emulator taking in the same screen.
// 2. A screen-analysis strategy fed a 10 MB burst, against a bare emulator fed the same bytes.
import headless from "@xterm/headless";
import { agentTypeRegistry } from "../ui/agents/agentTypeRegistry";
import { FakeTerminal } from "../ui/testing/fakeTerminal";
import { analyzeScreenContent } from "../ui/detection/promptAnalysis";
import { ScreenAnalysisStrategy } from "../ui/detection/screenAnalysisStrategy";

const COLS = 200;
const ROWS = 60;
const BURST_BYTES = 10 * 1024 * 1024;
const CHUNK_BYTES = 4096;
const FRAME_MS = 1000 / 60;
const config = agentTypeRegistry["claude-code-cli"].detection.config;
const genericConfig = { ...config, screenRecognizer: undefined };

const pad = (text: string) => text.padEnd(COLS, " ").slice(0, COLS).trimEnd();
const codeLine = (i: number) => pad(`  ${String(i).padStart(4)}  const value${i} = compute(input[${i}], options); // step ${i} of the pipeline, no prompt here`);

const SCREENS: Record<string, string> = {
  "no prompt (all four rules run)": Array.from({ length: ROWS }, (_, i) => codeLine(i)).join("\n"),
  "menu at the bottom": [
    ...Array.from({ length: ROWS - 7 }, (_, i) => codeLine(i)),
    pad(" Do you want to proceed?"),
    pad(" ❯ 1. Yes"),
    pad("   2. Yes, and don't ask again for this command"),
    pad("   3. No, and tell Claude what to do differently (esc)"),
    "",
    pad(" Esc to cancel"),
    "",
  ].join("\n"),
  "indicator on every line, no menu": Array.from({ length: ROWS }, (_, i) => pad(`› message ${i} ${"lorem ipsum ".repeat(14)}`)).join("\n"),
  "Claude Code working, input box": [
    ...Array.from({ length: ROWS - 8 }, (_, i) => codeLine(i)),
    pad("✳ Reticulating… (12s · ↓ 1.2k tokens)"),
    pad("  ⎿  Tip: press ctrl+t to hide todos"),
    "",
    "─".repeat(COLS),
    pad("❯ "),
    "─".repeat(COLS),
    pad("  ⏵⏵ accept edits on (shift+tab to cycle)"),
    "",
  ].join("\n"),
};

function median(values: number[]): number {
  return [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
}

function timePerCall(run: () => void, minMs = 400): number {
  for (let i = 0; i < 50; i++) run();
  let calls = 0;
  const start = performance.now();
  while (performance.now() - start < minMs) {
    for (let i = 0; i < 50; i++) run();
    calls += 50;
  }
  return (performance.now() - start) / calls;
}

function emulatorWriteTime(text: string): Promise<number> {
  // The same screen drawn by the emulator: the work the analysis rides on.
  const terminal = new headless.Terminal({ cols: COLS, rows: ROWS, allowProposedApi: true });
  const data = `\x1b[H\x1b[2J${text.replace(/\n/g, "\r\n")}`;
  return new Promise((resolve) => {
    let runs = 0;
    const start = performance.now();
    const next = () => {
      if (++runs === 300) {
        terminal.dispose();
        resolve((performance.now() - start) / runs);
      } else terminal.write(data, next);
    };
    terminal.write(data, next);
  });
}

function burstChunks(): string[] {
  // Coloured build-log lines, the kind of output an agent streams while it works.
  const chunks: string[] = [];
  let chunk = "";
  let size = 0;
  for (let i = 0; size < BURST_BYTES; i++) {
    const line = `\x1b[32m[${String(i).padStart(7)}]\x1b[0m compiling src/module${i % 977}/file${i % 31}.ts … ok \x1b[2m(${i % 400} ms)\x1b[0m\r\n`;
    chunk += line;
    size += line.length;
    if (chunk.length >= CHUNK_BYTES) {
      chunks.push(chunk);
      chunk = "";
    }
  }
  if (chunk) chunks.push(chunk);
  return chunks;
}

type Feed = (chunks: string[], write: (chunk: string) => void) => Promise<void>;

const allAtOnce: Feed = async (chunks, write) => {
  for (const chunk of chunks) write(chunk);
};

// About what the terminal view hands over: one frame's output at a time, 16 chunks of 4 KB a frame.
const framePaced: Feed = async (chunks, write) => {
  for (let i = 0; i < chunks.length; i += 16) {
    write(chunks.slice(i, i + 16).join(""));
    await new Promise((resolve) => setTimeout(resolve, FRAME_MS));
  }
};

async function bareEmulator(chunks: string[], feed: Feed): Promise<number> {
  const terminal = new headless.Terminal({ cols: COLS, rows: ROWS, allowProposedApi: true });
  const start = performance.now();
  let last: Promise<void> = Promise.resolve();
  await feed(chunks, (chunk) => {
    last = new Promise((resolve) => terminal.write(chunk, resolve));
  });
  await last;
  const elapsed = performance.now() - start;
  terminal.dispose();
  return elapsed;
}

/** Counts calls of the strategy's internal steps, and when each last ran, without changing them. */
function countCalls(names: string[]): { counts: Record<string, number>; lastCallAt: Record<string, number> } {
  const counts: Record<string, number> = {};
  const lastCallAt: Record<string, number> = {};
  const prototype = ScreenAnalysisStrategy.prototype as unknown as Record<string, (...args: unknown[]) => unknown>;
  for (const name of names) {
    const original = prototype[name];
    if (typeof original !== "function") throw new Error(`ScreenAnalysisStrategy has no method ${name}`);
    counts[name] = 0;
    prototype[name] = function (this: unknown, ...args: unknown[]) {
      counts[name]++;
      lastCallAt[name] = performance.now();
      return original.apply(this, args);
    };
  }
  return { counts, lastCallAt };
}

const { counts, lastCallAt } = countCalls(["analyse", "analyseScreen"]);

async function strategyBurst(chunks: string[], feed: Feed) {
  const strategy = new ScreenAnalysisStrategy();
  strategy.initialize(new FakeTerminal(COLS, ROWS), config);
  await new Promise((resolve) => setTimeout(resolve, 600)); // past the settling period
  for (const name of Object.keys(counts)) counts[name] = 0;

  const changes: string[] = [];
  const settled = new Promise<void>((resolve) =>
    strategy.onStatusChange(({ status }) => {
      changes.push(`${status}@${Math.round(performance.now() - start)}ms`);
      if (fed && status === "idle") resolve();
    }),
  );

  let fed = false;
  const start = performance.now();
  await feed(chunks, (chunk) => strategy.onData(chunk));
  fed = true;
  await settled;
  strategy.dispose();
  return { lastAnalysisMs: lastCallAt.analyse - start, changes, analysisRuns: counts.analyse, screenAnalyses: counts.analyseScreen };
}

async function main() {
  console.log(
    `analyzeScreenContent with Claude Code's recogniser, ${COLS}×${ROWS} screen` +
      " (references: the generic prompt rules alone; the emulator drawing that screen once)",
  );
  for (const [name, text] of Object.entries(SCREENS)) {
    // Taken in turns and the medians kept: the machine's load shifts between runs.
    const analyses: number[] = [];
    const generics: number[] = [];
    for (let round = 0; round < 5; round++) {
      analyses.push(timePerCall(() => analyzeScreenContent(text, config), 100));
      generics.push(timePerCall(() => analyzeScreenContent(text, genericConfig), 100));
    }
    const analysis = median(analyses);
    const generic = median(generics);
    const reference = await emulatorWriteTime(text);
    const status = analyzeScreenContent(text, config).status;
    console.log(
      `  ${name.padEnd(34)} ${(analysis * 1000).toFixed(1).padStart(7)} µs/analysis  (${status})` +
        `  generic rules ${(generic * 1000).toFixed(1).padStart(7)} µs  ratio ${(analysis / generic).toFixed(2)}` +
        `  emulator ${(reference * 1000).toFixed(1).padStart(7)} µs  ratio ${(analysis / reference).toFixed(2)}`,
    );
  }

  const chunks = burstChunks();
  // Warm both paths up so that neither pays for the compiler in its figure.
  await bareEmulator(chunks.slice(0, 500), allAtOnce);
  await strategyBurst(chunks.slice(0, 500), allAtOnce);
  console.log(`\nscreen-analysis strategy, 10 MB burst in ${chunks.length} chunks of ${CHUNK_BYTES} bytes (reference: a bare emulator fed the same)`);
  const runs = [
    { name: "all at once (median of 5)", feed: allAtOnce, repeat: 5 },
    { name: "one frame's worth (64 KB) per 16.7 ms", feed: framePaced, repeat: 1 },
  ];
  for (const { name, feed, repeat } of runs) {
    const references: number[] = [];
    const results: Awaited<ReturnType<typeof strategyBurst>>[] = [];
    for (let i = 0; i < repeat; i++) {
      references.push(await bareEmulator(chunks, feed));
      results.push(await strategyBurst(chunks, feed));
    }
    const reference = median(references);
    const result = results.sort((a, b) => a.lastAnalysisMs - b.lastAnalysisMs)[Math.floor(repeat / 2)];
    console.log(`  ${name}`);
    console.log(`    bare emulator took the burst in     ${reference.toFixed(0).padStart(6)} ms`);
    console.log(
      `    strategy, to its last analysis      ${result.lastAnalysisMs.toFixed(0).padStart(6)} ms  ratio ${(result.lastAnalysisMs / reference).toFixed(2)}`,
    );
    console.log(
      `    idle-time analysis runs ${result.analysisRuns}; screens read and analysed ${result.screenAnalyses}` +
        ` (prompt checks the throttle let through, plus the idle timer's at the end)`,
    );
    console.log(`    status changes: ${result.changes.join(", ")}`);
  }
}

await main();
