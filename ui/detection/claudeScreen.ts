import { dialogQuestion, indentOf, isRule, lastNonBlank, optionList, type AgentScreenReading } from "./screenLayout";

// Claude Code's screen, bottom up: a footer (mode line, status bar), the input
// box (a ❯ line between two rules), the status line of the turn (a spinner
// glyph with the activity and, while working, an ellipsis and elapsed time;
// "✻ Verbed for 12s" once done, another glyph's line once interrupted), and
// above that the transcript. Dialogs take the input box's place: a question
// over a ❯-marked list of options. Panels the user opens (a picker, the
// permission rules, the sessions to resume) take it too, under an edge of ▔.

// A numbered option right under a dialog's top rule is not the input line.
const COMPOSER_LINE = /^\s*[❯>](?!\s*\d+\.\s)(?:\s|$)/;
const USER_ENTRY = /^[❯>] \S/;
const ASSISTANT_ENTRY = /^[●⏺*] /;
const STATUS_LINE = /^([·✢✳✶✻✽✺✷✸✹❋*]) \S/;
const TURN_DONE = /^\S \S+ for (?:\d+[hms]\s*)+(?:·.*)?$/;
const ELLIPSIS = /…|\.\.\./;
const FOOTER_INTERRUPT = /\b(?:esc|ctrl\+c) to interrupt\b/i;
const OPTION_LINE = /^\s*❯\s+\S/;
// A line of its own under a finished turn's reply: a glyph, then words.
const GLYPH_LINE = /^[^\p{L}\p{N}\s]\s+\S/u;
const PANEL_EDGE = /^▔{10,}$/;
// Rows of the panel of background agents under the status line carry their own token counts.
const ACTIVITY_ROW = /[↑↓]\s*[\d.]+k?\s+tokens/;
/** How far above the input box the status line may sit: todo lists and tips come between. */
const STATUS_SEARCH_LINES = 40;
const DIALOG_SEARCH_LINES = 25;
const TRANSCRIPT_SEARCH_LINES = 40;

/** A spinner line of a turn still going; the faint glyphs also start prose in ASCII renderings, so those need the ellipsis. */
function isWorkingLine(line: string): boolean {
  const match = STATUS_LINE.exec(line);
  if (!match || TURN_DONE.test(line)) return false;
  return match[1] === "*" || match[1] === "·" ? ELLIPSIS.test(line) : true;
}

type TurnAbove = "open" | "closed" | "none";

interface Composer {
  top: number;
  bottom: number;
  /** The rounded box of older releases, which close no turn with a line of their own. */
  rounded: boolean;
}

function findComposer(lines: string[], bottom: number): Composer | undefined {
  for (let at = bottom; at >= Math.max(1, bottom - DIALOG_SEARCH_LINES); at--) {
    if (!COMPOSER_LINE.test(lines[at]) || !isRule(lines[at - 1])) continue;
    for (let below = at + 1; below <= Math.min(bottom, at + 10); below++) {
      if (isRule(lines[below])) return { top: at - 1, bottom: below, rounded: lines[at - 1].trimStart().startsWith("╭") };
    }
  }
  return undefined;
}

/**
 * The turn above the input box: working while its status line spins, or, where
 * a closing line follows every finished turn, while its last reply has none
 * yet (an interrupted or rejected step ends in a ⎿ result line instead). The
 * live status line is drawn under the latest reply (only the panel of
 * background agents comes between); one above a reply was left behind by an
 * earlier frame, so that turn is no longer spinning.
 */
function turnStatus(lines: string[], composer: Composer): "busy" | "idle" {
  const composerTop = composer.top;
  let replyWithoutEnd = false;
  let seenEntry = false;
  let seenResult = false;
  let rowsShowActivity = false;
  for (let at = composerTop - 1; at >= Math.max(0, composerTop - STATUS_SEARCH_LINES); at--) {
    const line = lines[at];
    if (line === "") continue;
    if (indentOf(line) > 0) {
      seenResult ||= !seenEntry && line.trimStart().startsWith("⎿");
      rowsShowActivity ||= ACTIVITY_ROW.test(line);
      continue;
    }
    const panel = rowsShowActivity;
    rowsShowActivity = false;
    if (USER_ENTRY.test(line)) break;
    if (TURN_DONE.test(line)) break;
    if (isWorkingLine(line)) return seenEntry ? "idle" : "busy";
    // The turn's closing line under its reply, whatever it says (done, interrupted).
    if (!seenEntry && !ASSISTANT_ENTRY.test(line) && GLYPH_LINE.test(line)) break;
    if (!ASSISTANT_ENTRY.test(line) || panel) continue;
    if (!seenEntry) replyWithoutEnd = !seenResult;
    seenEntry = true;
  }
  return replyWithoutEnd && !composer.rounded ? "busy" : "idle";
}

/**
 * How the transcript above `top` ends: in a turn still open (a reply or a live
 * status line, or the user's message with nothing after it yet), closed (a
 * finished turn, or a command the user ran, its ⎿ result under it), or with no
 * transcript at all, as at start-up.
 */
function turnAbove(lines: string[], top: number): TurnAbove {
  let seenResult = false;
  for (let at = top - 1; at >= Math.max(0, top - TRANSCRIPT_SEARCH_LINES); at--) {
    const line = lines[at];
    if (line === "" || isRule(line) || PANEL_EDGE.test(line.trim())) continue;
    if (indentOf(line) > 0) {
      seenResult ||= line.trimStart().startsWith("⎿");
      continue;
    }
    if (isWorkingLine(line) || ASSISTANT_ENTRY.test(line)) return "open";
    if (USER_ENTRY.test(line)) return seenResult ? "closed" : "open";
    if (TURN_DONE.test(line) || GLYPH_LINE.test(line)) return "closed";
  }
  return "none";
}

/**
 * A marked list of options. It asks the user when its heading asks a question
 * or the program drew it in a turn or at start-up; drawn after a closed turn
 * without a question, it is a picker the user opened, and the program waits
 * for nothing.
 */
function findDialog(lines: string[], bottom: number): AgentScreenReading | undefined {
  for (let at = bottom; at >= Math.max(0, bottom - DIALOG_SEARCH_LINES); at--) {
    if (!OPTION_LINE.test(lines[at])) continue;
    // The user's message in the transcript, not an option: options are numbered or indented.
    if (USER_ENTRY.test(lines[at]) && !/^❯\s*\d+\.\s/.test(lines[at])) return undefined;
    const list = optionList(lines, at, "❯");
    if (!list) return undefined;
    const question = dialogQuestion(lines, list.top, (line) => isRule(line) || PANEL_EDGE.test(line.trim()));
    if (!question?.includes("?") && turnAbove(lines, list.top) === "closed") return { status: "idle" };
    return {
      status: "waiting_input",
      promptInfo: { type: "choice", ...(question !== undefined && { question }), choices: list.choices, selectedIndex: list.selectedIndex },
    };
  }
  return undefined;
}

export function readClaudeScreen(lines: string[]): AgentScreenReading | undefined {
  const bottom = lastNonBlank(lines);
  if (bottom < 0) return undefined;

  const composer = findComposer(lines, bottom);
  if (composer) {
    const footerSaysWorking = lines.slice(composer.bottom + 1, bottom + 1).some((line) => FOOTER_INTERRUPT.test(line));
    return { status: footerSaysWorking ? "busy" : turnStatus(lines, composer) };
  }

  const dialog = findDialog(lines, bottom);
  if (dialog) return dialog;
  // A screen cut above the input box still shows a live spinner line.
  for (let at = bottom; at >= Math.max(0, bottom - 15); at--) {
    if (isWorkingLine(lines[at])) return { status: "busy" };
  }
  // A panel the user opened, in the input box's place, asks nothing.
  for (let at = bottom; at >= Math.max(0, bottom - DIALOG_SEARCH_LINES); at--) {
    if (PANEL_EDGE.test(lines[at].trim())) return { status: "idle" };
  }
  return undefined;
}
