import { recognizeAgentScreen } from "./agentScreen";
import { resolveDetectionConfig, type DetectionConfig, type PromptInfo } from "./types";

export interface ScreenAnalysis {
  /** "busy" only from an agent program's recogniser, which can see a turn running. */
  status: "waiting_input" | "idle" | "busy";
  promptInfo?: PromptInfo;
}

// A shell's prompt with the cursor after it: the last line of a shell waiting for a command.
const SHELL_PROMPT_END = /[$#%]$/;
// A question ends its line, where the program waits for the answer (a
// default in brackets and a colon may follow): with more after it, the line
// is a command that holds the question in its arguments, or the question
// with its answer typed.
const QUESTION_END = String.raw`\s*(?:\[[^\]]*\])?\s*:?\s*$`;
const YES_NO_PATTERN = new RegExp(String.raw`(?:\([yY]\/[nN]\)|\[[yY]\/[nN]\]|\(yes\/no\))` + QUESTION_END, "i");
const PERMISSION_PATTERN = new RegExp(String.raw`\b(Allow|Approve|Proceed|Continue|Accept)\b.*\?` + QUESTION_END, "i");

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

function findChoiceMenu(lines: string[], indicators: string[]): PromptInfo | undefined {
  const itemPattern = new RegExp(`^\\s*(?:${indicators.map(escapeRegExp).join("|")})?\\s*(\\d+)\\.\\s+(.+)$`);
  const hasIndicator = (line: string) => indicators.some((indicator) => line.includes(indicator));

  for (let at = 0; at < lines.length; at++) {
    if (!hasIndicator(lines[at])) continue;

    const choices: string[] = [];
    let selectedIndex: number | undefined;
    for (let i = Math.max(0, at - 10); i <= Math.min(lines.length - 1, at + 9); i++) {
      const match = itemPattern.exec(lines[i]);
      if (!match) continue;
      choices.push(match[2].trim());
      if (hasIndicator(lines[i])) selectedIndex = choices.length - 1;
    }
    if (choices.length < 2) continue;

    let question: string | undefined;
    for (let i = at - 1; i >= Math.max(0, at - 10); i--) {
      if (lines[i].includes("?")) {
        question = lines[i].trim();
        break;
      }
    }
    return { type: "choice", ...(question !== undefined && { question }), choices, ...(selectedIndex !== undefined && { selectedIndex }) };
  }
  return undefined;
}

function findInputPrompt(lines: string[]): PromptInfo | undefined {
  for (let at = lines.length - 1; at >= Math.max(0, lines.length - 10); at--) {
    if (lines[at].trim() !== ">") continue;
    for (let i = at - 1; i >= Math.max(0, at - 5); i--) {
      const question = lines[i].trim();
      if (question) return { type: "text", question };
    }
    return { type: "text" };
  }
  return undefined;
}

// The question asked now is the one nearest the cursor.
function findConfirmation(lines: string[], pattern: RegExp): PromptInfo | undefined {
  const line = [...lines].reverse().find((candidate) => pattern.test(candidate));
  return line === undefined ? undefined : { type: "confirmation", question: line.trim() };
}

/**
 * The configured agent program's recogniser reads the screen when it knows
 * the layout; any other screen goes through the generic prompt rules.
 */
export function analyzeScreenContent(text: string, config?: Partial<DetectionConfig>): ScreenAnalysis {
  const lines = text.split("\n");
  return recognizeAgentScreen(lines, config?.screenRecognizer) ?? findPrompt(lines, config);
}

/** Looks for a choice menu, an input prompt, a yes/no question or a permission question, in that order. */
export function findPrompt(lines: string[], config?: Partial<DetectionConfig>): ScreenAnalysis {
  // Whatever asked above a shell prompt has had its answer.
  const last = [...lines].reverse().find((line) => line.trim() !== "");
  if (last !== undefined && SHELL_PROMPT_END.test(last.trim())) return { status: "idle" };
  const { choiceIndicators } = resolveDetectionConfig(config);
  const indicators = choiceIndicators.length > 0 ? choiceIndicators : resolveDetectionConfig().choiceIndicators;

  const promptInfo =
    findChoiceMenu(lines, indicators) ??
    findInputPrompt(lines) ??
    findConfirmation(lines, YES_NO_PATTERN) ??
    findConfirmation(lines, PERMISSION_PATTERN);
  return promptInfo ? { status: "waiting_input", promptInfo } : { status: "idle" };
}
