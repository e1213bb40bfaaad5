import { dialogQuestion, indentOf, isRule, lastNonBlank, optionList, type AgentScreenReading } from "./screenLayout";

// Codex's screen, bottom up: a footer line or two, the input line (›, with a
// placeholder when empty; newer releases draw a rule above and below it),
// right above it the working status while a turn runs ("• Working (12s • esc
// to interrupt)"; newer releases say "esc to interrupt" in the footer
// instead), and the transcript of • entries and › user messages. Approvals and questions show a numbered list with the
// highlighted option marked ›, under the question, over a key hint.

const COMPOSER_LINE = /^›(?:\s|$)/;
// The bullet blinks between • and ◦; notes such as background terminals may follow the brackets.
const WORKING_LINE = /^[•◦]\s[^()•]+\((?:\d+[hms]\s*)+•\s*esc to interrupt\)(?:\s+·.*)?$/i;
const FOOTER_INTERRUPT = /\besc to interrupt\b/i;
const SHORTCUTS_HINT = /\? for shortcuts/;
const OPTION_LINE = /^\s*›\s*\d+\.\s+\S/;
const ENTRY = /^[›•◦]/;
// The header over messages typed while a turn runs, each listed under it after ↳.
const QUEUED_HEADER = /^•\s+Messages? to be submitted\b/;
const COMPOSER_SEARCH_LINES = 8;
const QUEUED_LINES = 10;
const DIALOG_SEARCH_LINES = 25;

/** A dialog takes the input line's place or sits under it; a list above the input line is the transcript's. */
function findDialog(lines: string[], bottom: number): AgentScreenReading | undefined {
  for (let at = bottom; at >= Math.max(0, bottom - DIALOG_SEARCH_LINES); at--) {
    if (COMPOSER_LINE.test(lines[at]) && !OPTION_LINE.test(lines[at])) return undefined;
    if (!OPTION_LINE.test(lines[at])) continue;
    const list = optionList(lines, at, "›");
    if (!list) return undefined;
    const question = dialogQuestion(lines, list.top, (line) => ENTRY.test(line));
    return {
      status: "waiting_input",
      promptInfo: { type: "choice", ...(question !== undefined && { question }), choices: list.choices, selectedIndex: list.selectedIndex },
    };
  }
  return undefined;
}

/**
 * The first entry above the input line (and its rule) is the status line while
 * a turn runs; messages queued meanwhile are listed between the two.
 */
function turnStatus(lines: string[], composer: number): "busy" | "idle" {
  for (let at = composer - 1; at >= Math.max(0, composer - COMPOSER_SEARCH_LINES - QUEUED_LINES); at--) {
    if (lines[at] === "" || indentOf(lines[at]) > 0 || isRule(lines[at]) || QUEUED_HEADER.test(lines[at])) continue;
    return WORKING_LINE.test(lines[at]) ? "busy" : "idle";
  }
  return "idle";
}

export function readCodexScreen(lines: string[]): AgentScreenReading | undefined {
  const bottom = lastNonBlank(lines);
  if (bottom < 0) return undefined;

  const dialog = findDialog(lines, bottom);
  if (dialog) return dialog;
  for (let at = bottom; at >= Math.max(0, bottom - COMPOSER_SEARCH_LINES); at--) {
    if (!COMPOSER_LINE.test(lines[at])) continue;
    const footerSaysWorking = lines.slice(at + 1, bottom + 1).some((line) => FOOTER_INTERRUPT.test(line));
    return { status: footerSaysWorking ? "busy" : turnStatus(lines, at) };
  }
  for (let at = bottom; at >= Math.max(0, bottom - 10); at--) {
    if (WORKING_LINE.test(lines[at])) return { status: "busy" };
  }
  return undefined;
}

/**
 * Whether the input line holds text the user typed; undefined when no input
 * line is drawn (a dialog in its place). An empty line shows a placeholder,
 * drawn like text; the shortcut hint under it goes once something is typed.
 */
export function codexInputHoldsDraft(lines: string[]): boolean | undefined {
  const bottom = lastNonBlank(lines);
  if (bottom < 0 || findDialog(lines, bottom)) return undefined;
  for (let at = bottom; at >= Math.max(0, bottom - COMPOSER_SEARCH_LINES); at--) {
    if (!COMPOSER_LINE.test(lines[at])) continue;
    const typed = lines[at].replace(COMPOSER_LINE, "").trim() !== "";
    return typed && !lines.slice(at + 1, bottom + 1).some((line) => SHORTCUTS_HINT.test(line));
  }
  return undefined;
}
