import type { PromptInfo } from "./types";

/** What an agent program's own layout says about it. */
export interface AgentScreenReading {
  status: "busy" | "idle" | "waiting_input";
  promptInfo?: PromptInfo;
}

/** Reads a screen, given as lines without trailing white space; undefined when the layout is not the program's. */
export type ScreenRecognizer = (lines: string[]) => AgentScreenReading | undefined;

/** A horizontal rule drawn across the screen (box-drawing or ASCII), or the top or bottom edge of a rounded box. */
export function isRule(line: string): boolean {
  const text = line.trim();
  return text.length >= 10 && /^[╭╰]?[─━-]+[╮╯]?$/.test(text);
}

export function indentOf(line: string): number {
  return line.length - line.trimStart().length;
}

export function lastNonBlank(lines: string[]): number {
  let at = lines.length - 1;
  while (at >= 0 && lines[at] === "") at--;
  return at;
}

const NUMBERED_ITEM = /^\s*(?:[❯›]\s*)?(\d+)\.\s+(.+)$/;

/**
 * The option list around a marked line: numbered items counting up from and
 * down to it (descriptions, blank lines and separators may sit between), or,
 * for an unnumbered list, the lines right next to it whose text starts in the
 * same column as the marked option's; such a list must end the screen but
 * for a key hint or two, since a run of aligned lines is common in prose.
 */
export function optionList(lines: string[], marked: number, marker: string): { choices: string[]; selectedIndex: number; top: number } | undefined {
  const markedNumber = NUMBERED_ITEM.exec(lines[marked]);
  if (markedNumber) {
    const items: { at: number; text: string }[] = [{ at: marked, text: markedNumber[2].trim() }];
    for (const step of [-1, 1]) {
      let expected = Number(markedNumber[1]) + step;
      let gap = 0;
      for (let i = marked + step; i >= 0 && i < lines.length && gap <= 3; i += step) {
        const item = NUMBERED_ITEM.exec(lines[i]);
        if (item && Number(item[1]) === expected && !lines[i].includes(marker)) {
          items.push({ at: i, text: item[2].trim() });
          expected += step;
          gap = 0;
        } else gap++;
      }
    }
    if (items.length < 2) return undefined;
    items.sort((a, b) => a.at - b.at);
    return { choices: items.map((item) => item.text), selectedIndex: items.findIndex((item) => item.at === marked), top: items[0].at };
  }

  const markedText = lines[marked].slice(lines[marked].indexOf(marker) + marker.length);
  const column = lines[marked].length - markedText.trimStart().length;
  const isSibling = (line: string) => line !== "" && indentOf(line) === column && !line.includes(marker);
  let top = marked;
  while (top > 0 && isSibling(lines[top - 1])) top--;
  let bottom = marked;
  while (bottom < lines.length - 1 && isSibling(lines[bottom + 1])) bottom++;
  if (top === bottom || nonBlankBelow(lines, bottom) > 2) return undefined;
  const choices = lines.slice(top, bottom + 1).map((line, i) => (top + i === marked ? markedText : line).trim());
  return { choices, selectedIndex: marked - top, top };
}

function nonBlankBelow(lines: string[], at: number): number {
  let count = 0;
  for (let i = at + 1; i < lines.length; i++) if (lines[i].trim() !== "") count++;
  return count;
}

/** The dialog's question: the nearest line above its options that asks one, else the nearest line of text above them. */
export function dialogQuestion(lines: string[], top: number, isBoundary: (line: string) => boolean): string | undefined {
  let nearest: string | undefined;
  for (let i = top - 1; i >= Math.max(0, top - 20) && !isBoundary(lines[i]); i--) {
    const text = lines[i].trim();
    if (text.includes("?")) return text;
    if (text && nearest === undefined && !isRule(text)) nearest = text;
  }
  return nearest;
}
