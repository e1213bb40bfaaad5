// The status over a scripted session of each real program, sampled on both
// of the app's paths: the run reaches every state in order, and no path shows
// a waiting episode that was not there or misses one that was. Latencies and
// agreement are printed, not asserted; scripts/bench prints the same table.
import assert from "node:assert/strict";
import { mkdirSync, rmSync } from "node:fs";
import { resolve } from "node:path";
import { after, it } from "node:test";
import { CLAUDE_FLOW, CODEX_FLOW } from "./statusSessions";
import { runFlow, score, table, writeScreens, type Figures, type Screen } from "./statusTimeline";

const TEST_LIMIT = { timeout: 600_000 };
const screensDir = resolve(import.meta.dirname, "../build/rig-timeline");
const figures: Figures[] = [];
const screens: Screen[] = [];

rmSync(screensDir, { recursive: true, force: true });
mkdirSync(screensDir, { recursive: true });
after(() => {
  writeScreens(screensDir, screens);
  console.log(table(figures));
});

for (const flow of [CLAUDE_FLOW, CODEX_FLOW]) {
  it(`${flow.program}: every state in order, no false or missed waiting`, TEST_LIMIT, async () => {
    const result = await runFlow(flow);
    screens.push(...result.screens);
    const program = score(result.timeline);
    figures.push(program);
    assert.deepEqual(program.sequence, flow.steps.map((step) => step.state));
    assert.deepEqual({ falseWaiting: program.falseWaiting, missedWaiting: program.missedWaiting }, { falseWaiting: [], missedWaiting: [] });
  });
}
