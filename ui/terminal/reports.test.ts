import { Terminal } from "@xterm/xterm";
import { expect, test } from "vitest";
import { answerOnlyTmux } from "./reports";

// What the widget types back for `output`.
async function answers(output: string[]): Promise<string[]> {
  const widget = new Terminal({ allowProposedApi: true });
  answerOnlyTmux(widget);
  const typed: string[] = [];
  widget.onData((data) => typed.push(data));
  for (const text of output) await new Promise<void>((done) => widget.write(text, done));
  widget.dispose();
  return typed;
}

test("the tmux client's first DA2 is answered, a program's later ones are not", async () => {
  const typed = await answers(["\x1b[>c\x1b[>q", "\x1b[>c\x1b[>q"]);
  expect(typed).toHaveLength(1);
  expect(typed[0]).toMatch(/^\x1b\[>\d+;\d+;\d+c$/);
});

test.each([
  ["DECRQSS", "\x1bP$qm\x1b\\\x1bP$q;touch PWNED\r\x1b\\"],
  ["colour queries", "\x1b]10;?\x1b\\\x1b]11;?\x07\x1b]12;?\x1b\\\x1b]4;1;?\x1b\\"],
  ["DA1 and DA3", "\x1b[c\x1b[0c\x1b[=c"],
  ["status and cursor reports", "\x1b[5n\x1b[6n\x1b[?6n"],
  ["mode reports", "\x1b[4$p\x1b[?2026$p"],
  ["window reports", "\x1b[14t\x1b[18t\x1b[21t\x1b[20t"],
])("%s are not answered", async (_, request) => {
  expect(await answers([request])).toEqual([]);
});

test("colours are still set", async () => {
  const widget = new Terminal({ allowProposedApi: true });
  answerOnlyTmux(widget);
  let set = false;
  widget.parser.registerOscHandler(11, (data) => (set = data === "rgb:00/00/00"));
  await new Promise<void>((done) => widget.write("\x1b]11;rgb:00/00/00\x1b\\", done));
  expect(set).toBe(true);
});
