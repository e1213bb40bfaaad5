// The status of the real Claude Code and Codex over a scripted session, on
// screen and off screen, against the state the rig drove each into, run
// inside the private network namespace:
//   scripts/private-network npx tsx bench/agentStatusOverTime.ts
// References: agreement ≥ 99 %, a change seen within 1 s on screen and 3.5 s
// off screen, no false waiting episode of 1.5 s or more, no missed one.
import { CLAUDE_FLOW, CODEX_FLOW } from "../rig/statusSessions";
import { runFlow, score, table, type Figures } from "../rig/statusTimeline";

const figures: Figures[] = [];
for (const flow of [CLAUDE_FLOW, CODEX_FLOW]) figures.push(score((await runFlow(flow)).timeline));
console.log(table(figures));
