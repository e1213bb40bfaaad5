import { dialogQuestion, indentOf, isRule, lastNonBlank, optionList, type AgentScreenReading } from "./screenLayout";

// Codex's screen, bottom up: a footer line or two, the input line (›, with a
// placeholder when empty; newer releases draw a rule above and below it),
// right above it the working status while a turn runs ("• Working (12s • esc
// to interrupt)"; newer releases say "esc to interrupt" in the footer
// instead), and the transcript of • entries and › user messages, each finished
// turn closed by a "Worked for 3s" separator or an interruption's ■ line.
// Approvals and questions show a numbered list with the highlighted option
// marked ›, under the question, over a key hint; pickers the user opens look
// alike but ask nothing, between turns.

const COMPOSER_LINE = /^›(?:\s|$)/;
// The bullet blinks between • and ◦; notes such as background terminals may follow the brackets.
const WORKING_LINE = /^[•◦]\s[^()•]+\((?:\d+[hms]\s*)+•\s*esc to interrupt\)(?:\s+·.*)?$/i;
const FOOTER_INTERRUPT = /\besc to interrupt\b/i;
const OPTION_LINE = /^\s*›\s*\d+\.\s+\S/;
const ENTRY = /^[›•◦■]/;
// What closes a finished turn: the separator under its last entry, or the notice of an interruption.
const TURN_SEPARATOR = /^\s*(?:▸\s*)?Worked for (?:<?\d+[hms]\s*)+(?:•.*)?$/;
const INTERRUPTED = /^■\s/;
// A list item of a panel: the highlighted row, unnumbered.
const MARKED_ROW = /^\s+›\s+\S/;
const QUEUED_ITEM = /^\s+↳\s/;
const COMPOSER_SEARCH_LINES = 8;
const QUEUED_LINES = 10;
const DIALOG_SEARCH_LINES = 25;
const TRANSCRIPT_SEARCH_LINES = 40;

/** How the transcript above `top` ends: in a turn still open (the user's message or a reply not yet closed), closed, or with no transcript, as at start-up. */
function turnAbove(lines: string[], top: number): "open" | "closed" | "none" {
  for (let at = top - 1; at >= Math.max(0, top - TRANSCRIPT_SEARCH_LINES); at--) {
    const line = lines[at];
    if (TURN_SEPARATOR.test(line) || INTERRUPTED.test(line)) return "closed";
    if (line === "" || indentOf(line) > 0 || isRule(line)) continue;
    if (ENTRY.test(line)) return "open";
  }
  return "none";
}

/** A dialog takes the input line's place or sits under it; a list above the input line is the transcript's. */
function findDialog(lines: string[], bottom: number): AgentScreenReading | undefined {
  for (let at = bottom; at >= Math.max(0, bottom - DIALOG_SEARCH_LINES); at--) {
    if (COMPOSER_LINE.test(lines[at]) && !OPTION_LINE.test(lines[at])) return undefined;
    if (!OPTION_LINE.test(lines[at])) continue;
    const list = optionList(lines, at, "›");
    if (!list) return undefined;
    const question = dialogQuestion(lines, list.top, (line) => ENTRY.test(line));
    // A question of a running turn says how to interrupt it under its options.
    const closed = turnAbove(lines, list.top) === "closed" && !lines.slice(at + 1, bottom + 1).some((line) => FOOTER_INTERRUPT.test(line));
    if (!question?.includes("?") && closed) return { status: "idle" };
    return {
      status: "waiting_input",
      promptInfo: { type: "choice", ...(question !== undefined && { question }), choices: list.choices, selectedIndex: list.selectedIndex },
    };
  }
  return undefined;
}

/** A header whose items (↳) follow it: the messages queued while a turn runs, whatever it calls them. */
function isQueueHeader(lines: string[], at: number, composer: number): boolean {
  for (let below = at + 1; below < composer; below++) if (lines[below] !== "") return QUEUED_ITEM.test(lines[below]);
  return false;
}

/**
 * The first entry above the input line (and its rule) is the status line while
 * a turn runs; messages queued meanwhile are listed between the two. A reply
 * that reads like a status line has its turn's separator under it.
 */
function turnStatus(lines: string[], composer: number): "busy" | "idle" {
  for (let at = composer - 1; at >= Math.max(0, composer - COMPOSER_SEARCH_LINES - QUEUED_LINES); at--) {
    const line = lines[at];
    if (TURN_SEPARATOR.test(line)) return "idle";
    if (line === "" || indentOf(line) > 0 || isRule(line) || isQueueHeader(lines, at, composer)) continue;
    return WORKING_LINE.test(line) ? "busy" : "idle";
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
  // Without the input line, a panel the user opened (the sessions to resume,
  // drawn over the whole screen) lists its rows with one marked, and asks nothing.
  for (let at = bottom; at >= 0; at--) {
    if (MARKED_ROW.test(lines[at])) return { status: "idle" };
  }
  return undefined;
}
