import { describe, expect, test } from "vitest";
import { agentTypeRegistry } from "../agents/agentTypeRegistry";
import { analyzeScreenContent } from "./promptAnalysis";

const claude = agentTypeRegistry["claude-code-cli"].detection.config;
const codex = agentTypeRegistry["codex-cli"].detection.config;
const lines = (...rows: string[]) => rows.join("\n");
const RULE = "─".repeat(60);
const claudeBox = (input = "❯ ", footer = "  ⏵⏵ accept edits on (shift+tab to cycle)") => [RULE, input, RULE, footer];
const codexComposer = ["› Ask Codex to do anything", "", "  gpt-5 high · ~/project"];
// Newer releases draw rules around the input line and name the interrupt key in the footer while working.
const codexFramed = (footer = "  ? for shortcuts") => [RULE, "› Ask Codex to do anything", RULE, "  gpt-5 high · ~/project", footer];

describe("Claude Code screens", () => {
  test.each([
    { name: "an empty input box after a finished turn", text: lines("⏺ Done, all tests pass.", "", "✻ Worked for 38s", "", ...claudeBox()) },
    { name: "the ASCII rendering of the input box", text: lines("* Cooked for 1m 42s", "-".repeat(60), "> ", "-".repeat(60), "  ? for shortcuts") },
    { name: "a fresh session with the placeholder", text: lines(" ▐▛███▜▌   Claude Code v2.1.347", "", ...claudeBox('❯ Try "fix lint errors"')) },
    {
      name: "a reply that quotes a question, a numbered list and the interrupt hint",
      text: lines(
        "❯ what does the dialog say?",
        "",
        "⏺ It asks: Do you want to proceed?",
        "  ❯ 1. Yes",
        "    2. No",
        "  and the status line shows (esc to interrupt).",
        "",
        "✻ Baked for 3s · done 10:02 AM",
        "",
        ...claudeBox(),
      ),
    },
    {
      name: "a spinner from an earlier turn, above the user's next message",
      text: lines("✶ Pondering… (4s · ↓ 20 tokens)", "", "❯ thanks", "  ⎿  Interrupted · What should Claude do instead?", "", ...claudeBox()),
    },
    {
      name: "a reply cut short by the user",
      text: lines("❯ count to 100", "", "⏺ 1, 2, 3", "  ⎿  Interrupted · What should Claude do instead?", "", ...claudeBox()),
    },
    {
      name: "a spinner left above the reply that came after it",
      text: lines("✻ Seasoning… (44s · ↓ 247 tokens)", "  ⎿ Tip: press ctrl+t to hide todos", "", "⏺ All checks pass.", "", "  - lint: pass", "", ...claudeBox()),
    },
    {
      name: "a streamed reply stopped with Esc, its closing line of its own",
      text: lines("❯ tell me in parts", "", "● Part 1 of the reply, Part 2", "", "∷ Interrupted · What should Claude do instead?", "", ...claudeBox()),
    },
    {
      name: "a reply that is nothing but the status line's words",
      text: lines("❯ what does it say?", "", "● ✶ Thinking… (esc to interrupt)", "", "✻ Crunched for 0s · done 6:25 PM", "", ...claudeBox()),
    },
    {
      name: "a picker the user opened after a finished turn",
      text: lines("● Done.", "✻ Worked for 2s", "▔".repeat(60), "  Select model", "  ❯ 1. Default (recommended)", "    2. Opus", "  enter to save · esc to cancel"),
    },
    {
      name: "a picker opened after a command the user ran",
      text: lines("❯ /model", "  ⎿  Kept model as Opus (default)", "▔".repeat(60), "  Select model", "  ❯ 1. Default (recommended)", "    2. Opus"),
    },
    {
      name: "a panel without options in the input box's place",
      text: lines("✻ Worked for 2s", "▔".repeat(60), "  Resume session", "", "  ⌕ type to search", "  No sessions in this project yet", "", "  esc to close"),
    },
    {
      name: "the rounded input box of older releases",
      text: lines("⏺ Done.", "", "╭" + "─".repeat(50) + "╮", "│ > Try \"fix lint errors\"" + " ".repeat(25) + "│", "╰" + "─".repeat(50) + "╯", "  ? for shortcuts"),
    },
  ])("idle: $name", ({ text }) => {
    expect(analyzeScreenContent(text, claude)).toEqual({ status: "idle" });
  });

  test.each([
    { name: "a spinner line with elapsed time", text: lines("⏺ Reading the parser.", "", "✳ Reticulating… (12s · ↓ 1.2k tokens)", "", ...claudeBox()) },
    {
      name: "a spinner line over a todo list and a tip",
      text: lines(
        "✽ Fixing the tests… (1m 3s · ↑ 800 tokens)",
        "  ⎿  ✔ Find the failing case",
        "     ◼ Fix the parser",
        "  ⎿  Tip: press ctrl+t to hide todos",
        "",
        ...claudeBox(),
      ),
    },
    { name: "the ASCII spinner with dots", text: lines("* Compacting conversation... (ctrl+c to interrupt - 3s)", "-".repeat(60), "> ", "-".repeat(60)) },
    { name: "a status line without an ellipsis", text: lines("✻ Waiting for 1 background agent to finish", "", ...claudeBox()) },
    {
      name: "a status line over the panel of background agents",
      text: lines("⏺ Launched the probe.", "", "✻ Waiting for 1 background agent to finish", "", "⏺ main", "  ◯ Explore  probe the cache   15s · ↑ 13.9k tokens", ...claudeBox()),
    },
    { name: "the footer's interrupt hint", text: lines("⏺ Working on it.", "", ...claudeBox("❯ ", "  ⏵⏵ bypass permissions on · esc to interrupt")) },
    { name: "a reply still streaming, its closing line not yet drawn", text: lines("❯ count to 3", "", "⏺ 1", "  2", "", ...claudeBox()) },
    { name: "a spinner with the input box off screen", text: lines("✢ Thinking… (3s)", "  ⎿  ◻ Write the test", "", "[Opus] Context: 12%") },
  ])("busy: $name", ({ text }) => {
    expect(analyzeScreenContent(text, claude)).toEqual({ status: "busy" });
  });

  test.each([
    {
      name: "an unnumbered trust dialog, its first option marked",
      text: lines(RULE, " Accessing workspace:", " /tmp/project", "", " Is this a project you trust?", "", " ❯ No, exit", "   Yes, I trust this folder", "", " Enter to confirm · Esc to cancel"),
      promptInfo: { type: "choice", question: "Is this a project you trust?", choices: ["No, exit", "Yes, I trust this folder"], selectedIndex: 0 },
    },
    {
      name: "an unnumbered menu with the second option marked",
      text: lines(RULE, " Edit this file?", "   Yes", " ❯ No", "", " Enter to confirm · Esc to cancel"),
      promptInfo: { type: "choice", question: "Edit this file?", choices: ["Yes", "No"], selectedIndex: 1 },
    },
    {
      name: "a numbered permission dialog with option descriptions and a separated last option",
      text: lines(
        "❯ run the tests",
        "⏺ Bash(npm test)",
        RULE,
        " Bash command",
        "   npm test",
        " Do you want to proceed?",
        " ❯ 1. Yes",
        "      runs once",
        "   2. Yes, and don't ask again",
        RULE,
        "   3. No",
        " Esc to cancel · Tab to amend",
      ),
      promptInfo: { type: "choice", question: "Do you want to proceed?", choices: ["Yes", "Yes, and don't ask again", "No"], selectedIndex: 0 },
    },
    {
      name: "a dialog inside a rounded box",
      text: lines("╭" + "─".repeat(40) + "╮", "│ Do you want to make this edit?         │", "│ ❯ 1. Yes                               │", "│   2. No                                │", "╰" + "─".repeat(40) + "╯"),
      promptInfo: { type: "choice", question: "Do you want to make this edit?", choices: ["Yes", "No"], selectedIndex: 0 },
    },
    {
      name: "numbered options right under the dialog's top rule",
      text: lines("❯ pick a model for me", RULE, "❯ 1. Default (recommended)", "  2. Opus", RULE, " Enter to confirm · Esc to exit"),
      promptInfo: { type: "choice", choices: ["Default (recommended)", "Opus"], selectedIndex: 0 },
    },
    {
      name: "a page with no question mark in a turn takes its heading",
      text: lines("● I will ask.", RULE, "Review your answers", "", "❯ 1. Submit answers", "  2. Cancel", RULE),
      promptInfo: { type: "choice", question: "Review your answers", choices: ["Submit answers", "Cancel"], selectedIndex: 0 },
    },
  ])("waiting: $name", ({ text, promptInfo }) => {
    expect(analyzeScreenContent(text, claude)).toEqual({ status: "waiting_input", promptInfo });
  });

  test("aligned lines under a user message are no dialog when the input box is off screen", () => {
    const text = lines("❯ run it", "  Ran 1 shell command", "", "⏺ It printed:", "  hello", "  world");
    expect(analyzeScreenContent(text, claude)).toEqual({ status: "idle" });
  });

  test("a screen not laid out like Claude Code goes by the generic prompt rules", () => {
    expect(analyzeScreenContent(lines("npm ERR! missing script", "Overwrite? [Y/n]"), claude)).toEqual({
      status: "waiting_input",
      promptInfo: { type: "confirmation", question: "Overwrite? [Y/n]" },
    });
    expect(analyzeScreenContent("compiling…", claude)).toEqual({ status: "idle" });
  });
});

describe("Codex screens", () => {
  test.each([
    { name: "the placeholder after a finished turn", text: lines("› fix it", "", "• Fixed the parser.", "", "  Worked for 4s • 3:52 PM", "", ...codexComposer), status: "idle" },
    {
      name: "a reply quoting the working line",
      text: lines("• The status shows • Working (0s • esc to interrupt) while it runs.", "", ...codexComposer),
      status: "idle",
    },
    {
      name: "a reply quoting a marked numbered list",
      text: lines("• The dialog reads: Would you like to run it?", "  › 1. Yes, proceed (y)", "  2. No (esc)", "", ...codexComposer),
      status: "idle",
    },
    { name: "the working line over the composer", text: lines("› fix it", "", "• Working (12s • esc to interrupt)", "", ...codexComposer), status: "busy" },
    { name: "the blinking bullet with a note after the brackets", text: lines("◦ Working (3s • esc to interrupt) · 1 background terminal running", "", ...codexComposer), status: "busy" },
    { name: "the framed input line at rest", text: lines("› fix it", "", "• Fixed it.", "", "  Worked for 2s • 3:52 PM", ...codexFramed()), status: "idle" },
    { name: "the working line over the framed input line", text: lines("› fix it", "", "• Working (0s • esc to interrupt)", ...codexFramed()), status: "busy" },
    { name: "the footer's interrupt hint under the framed input line", text: lines("› fix it", "", "• Reading the files", ...codexFramed("  ← for agents · esc to interrupt")), status: "busy" },
    {
      name: "the working line over messages queued meanwhile",
      text: lines(
        "› fix it",
        "",
        "• Working (5s • esc to interrupt)",
        "",
        "• Messages to be submitted after next tool call (press esc to interrupt and send immediately)",
        "  ↳ and then the docs",
        ...codexFramed(),
      ),
      status: "busy",
    },
    {
      name: "a reply that reads like the working line, closed by its separator",
      text: lines("› what does it say?", "", "• Working (12s • esc to interrupt)", "", "  Worked for <1s • 18:25", ...codexFramed()),
      status: "idle",
    },
    {
      name: "the working line over a follow-up queued under another header",
      text: lines("› fix it", "◦ Working (4s • esc to interrupt)", "• Queued follow-up inputs", "  ↳ another follow-up", "    shift+← edit last queued message", ...codexFramed()),
      status: "busy",
    },
    {
      name: "a picker the user opened after an interrupted turn",
      text: lines("■ Conversation interrupted - use /feedback if something went wrong", "", "  Select Model and Effort", "› 1. Fast   For quick work.", "  2. Deep   For hard problems.", "  enter select · esc back"),
      status: "idle",
    },
    {
      name: "the sessions to resume over the whole screen",
      text: lines(" Resume a previous session", "", " Type to search", "", "  › 1m ago      fix it", ...Array(20).fill(""), RULE, " enter resume   esc exit"),
      status: "idle",
    },
    { name: "the working line with the composer off screen", text: lines("• Exploring", "  └ Read a.ts", "", "• Working (1m 2s • esc to interrupt)"), status: "busy" },
  ])("$status: $name", ({ text, status }) => {
    expect(analyzeScreenContent(text, codex)).toEqual({ status });
  });

  test.each([
    {
      name: "a command approval under its question",
      text: lines(
        "• Running rm -rf build",
        "  Would you like to run the following command?",
        "  $ rm -rf build",
        "› 1. Yes, proceed (y)",
        "  2. No, and tell Codex what to do differently (esc)",
        "  Press enter to confirm or esc to cancel",
      ),
      promptInfo: {
        type: "choice",
        question: "Would you like to run the following command?",
        choices: ["Yes, proceed (y)", "No, and tell Codex what to do differently (esc)"],
        selectedIndex: 0,
      },
    },
    {
      name: "a menu drawn under the composer, second option marked",
      text: lines(...codexComposer, "  Folder access", "  Trust this folder?", "  1. Trust and continue", "› 2. Quit", "  enter continue · esc back"),
      promptInfo: { type: "choice", question: "Trust this folder?", choices: ["Trust and continue", "Quit"], selectedIndex: 1 },
    },
    {
      name: "a question of a running turn whose heading asks nothing",
      text: lines("  Question 1/3 (3 unanswered)", "  › 1. Known ones only", "    2. All of them", "", "  enter to submit answer | esc to interrupt"),
      promptInfo: { type: "choice", question: "Question 1/3 (3 unanswered)", choices: ["Known ones only", "All of them"], selectedIndex: 0 },
    },
  ])("waiting: $name", ({ text, promptInfo }) => {
    expect(analyzeScreenContent(text, codex)).toEqual({ status: "waiting_input", promptInfo });
  });
});
