// Scores the background classification against a folder of labelled agent screens:
//   npx tsx ui/testing/scoreFixtures.ts <folder>
// The folder holds <name>.txt screens and an INDEX.md whose table rows start
// "| <file> | <busy|idle|waiting_input> |". A file's name says its program
// ("claude" or "codex"); a file of raw terminal output is drawn by an emulator first.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { agentTypeRegistry, type AgentType } from "../agents/agentTypeRegistry";
import { screenEmulator } from "../detection/emulator";
import { classifyPaneSnapshot } from "../detection/paneSnapshot";

const COLS = 200;
const ROWS = 60;

const folder = process.argv[2];
if (!folder || process.argv.length > 3) {
  console.error("usage: scoreFixtures <folder with INDEX.md and screens>");
  process.exit(2);
}

const labels = new Map<string, string>();
for (const row of readFileSync(join(folder, "INDEX.md"), "utf8").split("\n")) {
  const match = /^\|\s*([^|\s]+\.txt)\s*\|\s*(busy|idle|waiting_input)\s*\|/.exec(row);
  if (match) labels.set(match[1], match[2]);
}

function programOf(file: string): { type: AgentType; command: string } | undefined {
  if (file.includes("claude")) return { type: "claude-code-cli", command: "claude" };
  if (file.includes("codex")) return { type: "codex-cli", command: "codex" };
  return undefined;
}

/** The screen an emulator shows after taking in raw output, read as the live analysis reads it. */
function drawn(raw: string): Promise<string> {
  const terminal = screenEmulator(COLS, ROWS);
  return new Promise((resolve) =>
    terminal.write(raw, () => {
      const buffer = terminal.buffer.active;
      const lines: string[] = [];
      for (let i = buffer.baseY; i < buffer.length; i++) lines.push(buffer.getLine(i)?.translateToString(true).trimEnd() ?? "");
      terminal.dispose();
      resolve(lines.join("\n"));
    }),
  );
}

const rows: string[][] = [];
let agree = 0;
let agreedBefore = 0;
let scored = 0;
for (const file of readdirSync(folder).filter((name) => name.endsWith(".txt")).sort()) {
  const label = labels.get(file);
  const program = programOf(file);
  if (!label || !program) {
    console.warn(`skipped ${file}: ${label ? "no program in its name" : "no label in INDEX.md"}`);
    continue;
  }
  const content = readFileSync(join(folder, file), "utf8");
  const text = content.includes("\x1b") ? await drawn(content.replace(/\r?\n/g, "\r\n")) : content;
  const config = agentTypeRegistry[program.type].detection.config;
  const ours = classifyPaneSnapshot(text, program.command, config).status;
  const before = classifyPaneSnapshot(text, program.command, { ...config, screenRecognizer: undefined }).status;
  scored++;
  if (ours === label) agree++;
  if (before === label) agreedBefore++;
  rows.push([file, label, ours, ours === label ? "" : "✗", before]);
}

const header = ["file", "label", "ours", "", "generic rules only"];
const widths = header.map((title, column) => Math.max(title.length, ...rows.map((row) => row[column].length)));
for (const row of [header, ...rows]) console.log(row.map((cell, column) => cell.padEnd(widths[column])).join("  ").trimEnd());
const percent = (count: number) => ((100 * count) / Math.max(1, scored)).toFixed(1);
console.log(`\nagree ${agree}/${scored} (${percent(agree)} %); generic rules only ${agreedBefore}/${scored} (${percent(agreedBefore)} %)`);
