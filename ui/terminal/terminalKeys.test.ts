import { expect, test } from "vitest";
import { viewShortcut } from "./terminalKeys";

const key = (key: string, init: KeyboardEventInit = {}, type = "keydown") => new KeyboardEvent(type, { key, ...init });

test.each([
  ["Control+Shift+F finds", key("F", { ctrlKey: true, shiftKey: true }), false, { kind: "find" }],
  ["Control+F stays the shell's", key("f", { ctrlKey: true }), false, null],
  ["Command+F finds on macOS", key("f", { metaKey: true }), true, { kind: "find" }],
  ["Control+= zooms in", key("=", { ctrlKey: true }), false, { kind: "zoom", step: "in" }],
  ["Control++ zooms in", key("+", { ctrlKey: true, shiftKey: true }), false, { kind: "zoom", step: "in" }],
  ["Control+- zooms out", key("-", { ctrlKey: true }), false, { kind: "zoom", step: "out" }],
  ["Control+0 resets", key("0", { ctrlKey: true }), false, { kind: "zoom", step: "reset" }],
  ["Command+0 resets on macOS", key("0", { metaKey: true }), true, { kind: "zoom", step: "reset" }],
  ["Control+0 is the program's on macOS", key("0", { ctrlKey: true }), true, null],
  ["Control+Alt+= is the program's", key("=", { ctrlKey: true, altKey: true }), false, null],
  ["a plain = is typed", key("="), false, null],
  ["the key's release does nothing", key("=", { ctrlKey: true }, "keyup"), false, null],
])("%s", (_, event, isMacOS, shortcut) => {
  expect(viewShortcut(event, isMacOS)).toEqual(shortcut);
});
