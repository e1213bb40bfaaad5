import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import { agentTypeRegistry } from "../agents/agentTypeRegistry";
import { analyzeScreenContent } from "./promptAnalysis";

const agentConfig = agentTypeRegistry["claude-code-cli"].detection.config;
const fixture = (name: string) => readFileSync(join(import.meta.dirname, "fixtures", name), "utf8");
const lines = (...rows: string[]) => rows.join("\n");
const filler = (count: number) => Array.from({ length: count }, (_, i) => `output ${i}`);

describe("analyzeScreenContent", () => {
  test.each([
    {
      name: "menu under a question, highlighted first item",
      text: lines("Which file should I open?", "❯ 1. a.txt", "  2. b.txt"),
      expected: { type: "choice", question: "Which file should I open?", choices: ["a.txt", "b.txt"], selectedIndex: 0 },
    },
    {
      name: "the last highlighted item wins",
      text: lines("Pick one?", "  1. a", "› 2. b", "  3. c"),
      expected: { type: "choice", question: "Pick one?", choices: ["a", "b", "c"], selectedIndex: 1 },
    },
    {
      name: "an indicator line that is not an item leaves no selection",
      text: lines("  1. first step", "  2. second step", "❯ "),
      expected: { type: "choice", choices: ["first step", "second step"] },
    },
    {
      name: "a question more than 10 lines above is not taken",
      text: lines("Ready?", ...filler(10), "❯ 1. yes", "  2. no"),
      expected: { type: "choice", choices: ["yes", "no"], selectedIndex: 0 },
    },
    {
      name: "items more than 10 lines above the indicator line are left out",
      text: lines(...Array.from({ length: 11 }, (_, i) => `  ${i + 1}. item`), "❯ "),
      expected: { type: "choice", choices: Array(10).fill("item") },
    },
    {
      name: "items more than 9 lines below the indicator line are left out",
      text: lines("❯ 1. item", ...Array.from({ length: 11 }, (_, i) => `  ${i + 2}. item`)),
      expected: { type: "choice", choices: Array(10).fill("item"), selectedIndex: 0 },
    },
    {
      name: "a single numbered item is no menu; the later rules still apply",
      text: lines("❯ 1. only one", "Overwrite? [Y/n]"),
      expected: { type: "confirmation", question: "Overwrite? [Y/n]" },
    },
    {
      name: "a lone > at the bottom is a text prompt with the nearest line above as question",
      text: lines("Name of the branch:", "", "   >  ", ""),
      expected: { type: "text", question: "Name of the branch:" },
    },
    {
      name: "a > with nothing within 5 lines above has no question",
      text: lines("far away", "", "", "", "", "", ">"),
      expected: { type: "text" },
    },
    {
      name: "a > with 9 lines below still counts",
      text: lines("Say something", ">", ...Array(9).fill("")),
      expected: { type: "text", question: "Say something" },
    },
    {
      name: "yes/no in round brackets",
      text: lines("Delete 3 files? (yes/no)"),
      expected: { type: "confirmation", question: "Delete 3 files? (yes/no)" },
    },
    {
      name: "the yes/no rule comes before the permission rule",
      text: lines("Allow network access?", "  Overwrite config (y/N)"),
      expected: { type: "confirmation", question: "Overwrite config (y/N)" },
    },
    {
      name: "the question a shell command asks, not the command line that holds it",
      text: lines('~/api # sleep 6; read -p "Proceed with the deploy? (y/n) " answer', "Proceed with the deploy? (y/n) "),
      expected: { type: "confirmation", question: "Proceed with the deploy? (y/n)" },
    },
    {
      name: "a default in brackets and a colon after the question",
      text: lines("Overwrite the config? (y/n) [n]: "),
      expected: { type: "confirmation", question: "Overwrite the config? (y/n) [n]:" },
    },
    {
      name: "the permission question nearest the cursor",
      text: lines("$ ./install --ask 'Continue with the install?'", "Continue with the install?"),
      expected: { type: "confirmation", question: "Continue with the install?" },
    },
    {
      name: "a whole permission word followed by a question mark",
      text: lines("", "  Do you want to CONTINUE with the install?  "),
      expected: { type: "confirmation", question: "Do you want to CONTINUE with the install?" },
    },
  ])("$name", ({ text, expected }) => {
    expect(analyzeScreenContent(text)).toEqual({ status: "waiting_input", promptInfo: expected });
  });

  test.each([
    { name: "plain output", text: lines("compiling…", "done in 3s") },
    { name: "a > with 10 lines below", text: lines("Say something", ">", ...Array(10).fill("")) },
    { name: "a permission word inside a longer word", text: "Has the job continued?" },
    { name: "a question mark before the permission word", text: "Why? Continue reading" },
    { name: "an empty screen", text: "" },
    { name: "a menu above a shell prompt", text: lines("Pick one?", "❯ 1. a", "  2. b", "", "user@host:~/project$ ") },
    { name: "a question above a root prompt", text: lines("Overwrite? [Y/n] y", "root@box:/# ") },
    // A snapshot between the shell taking the line and the command printing its question.
    { name: "a command line that holds a yes/no question", text: lines('$ read -p "Proceed with step 5? (y/n) " answer', "") },
    { name: "a command line that holds a permission question", text: lines("$ ./install --ask 'Continue with the install?' --quiet") },
    { name: "a question with its answer typed", text: lines('$ read -p "Proceed? (y/n) " a', "Proceed? (y/n) y") },
  ])("no prompt: $name", ({ text }) => {
    expect(analyzeScreenContent(text)).toEqual({ status: "idle" });
  });

  test("the agent types' indicators leave out >, which the default list includes", () => {
    const text = lines("Choose?", "> 1. left", "  2. right");
    expect(analyzeScreenContent(text, agentConfig)).toEqual({ status: "idle" });
    expect(analyzeScreenContent(text)).toMatchObject({ status: "waiting_input", promptInfo: { selectedIndex: 0 } });
    expect(analyzeScreenContent(text, { choiceIndicators: [] })).toMatchObject({ status: "waiting_input" });
    expect(analyzeScreenContent(lines("Pick?", "❯ 1. up", "> 2. down"), agentConfig)).toEqual({ status: "idle" });
  });

  test.each([
    {
      file: "claude-permission.txt",
      expected: {
        type: "choice",
        question: "Do you want to proceed?",
        choices: ["Yes", "Yes, and don't ask again for npm test commands in this project", "No, and tell Claude what to do differently (esc)"],
        selectedIndex: 0,
      },
    },
    { file: "codex-approval.txt", expected: { type: "choice", choices: expect.arrayContaining(["Yes, proceed (y)"]), selectedIndex: 0 } },
  ])("agent screen $file shows a menu", ({ file, expected }) => {
    expect(analyzeScreenContent(fixture(file), agentConfig)).toEqual({ status: "waiting_input", promptInfo: expected });
  });

  test("an agent's empty input box between rules is no prompt", () => {
    expect(analyzeScreenContent(fixture("claude-idle-input.txt"), agentConfig)).toEqual({ status: "idle" });
  });
});
