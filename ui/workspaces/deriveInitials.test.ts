import { expect, test } from "vitest";
import { deriveInitials } from "./deriveInitials";

test.each([
  ["my-project", "MP"],
  ["Backend", "BA"],
  ["x", "X"],
  ["web_app beta", "WA"],
  ["   ", ""],
  ["", ""],
  ["  api  ", "AP"],
  ["--_ a", "A"],
  ["one two three", "OT"],
  ["data__lake--v2", "DL"],
  ["tab\tand\nnewline", "TA"],
  ["émile zola", "ÉZ"],
  ["ñu", "ÑU"],
  ["a-", "A"],
])("%j → %j", (name, initials) => {
  expect(deriveInitials(name)).toBe(initials);
});
