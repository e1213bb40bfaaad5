import { describe, expect, it } from "vitest";
import { composerBusy } from "./composer";

const RULE = "─".repeat(40);

describe("composerBusy", () => {
  const cases: { name: string; lines: string[]; kind?: "claude-code" | "codex"; foreground?: string; busy: string | null }[] = [
    { name: "a shell at its prompt", lines: ["$ ls", "a.txt", "$ "], foreground: "bash", busy: null },
    { name: "a shell with a draft", lines: ["$ git sta"], foreground: "bash", busy: "Something is typed at the agent's prompt" },
    { name: "a shell running a program", lines: ["$ vim", "~"], foreground: "vim", busy: "The agent's shell is running vim" },
    { name: "Claude Code waiting, input empty", lines: ["● Done.", "", "✻ Brewed for 3s", "", RULE, "❯ ", RULE, "  ? for shortcuts"], kind: "claude-code", busy: null },
    { name: "Claude Code with a draft", lines: ["● Done.", "", "✻ Brewed for 3s", "", RULE, "❯ half a thought", RULE], kind: "claude-code", busy: "The agent's input holds text" },
    {
      name: "Claude Code working",
      lines: ["✶ Thinking… (3s · esc to interrupt)", "", RULE, "❯ ", RULE],
      kind: "claude-code",
      busy: "The agent is working",
    },
    { name: "an empty screen", lines: ["", ""], foreground: "bash", busy: "The agent's screen is empty" },
  ];
  for (const { name, lines, kind, foreground = "", busy } of cases) {
    it(name, () => expect(composerBusy(lines, kind, foreground)).toBe(busy));
  }
});
