import { expect, test } from "vitest";
import { formatTimeAgo } from "./formatTimeAgo";

const NOW = 1_750_000_000_000;
const SECOND = 1000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

test.each([
  ["the same moment", 0, "just now"],
  ["59.999 s", MINUTE - 1, "just now"],
  ["exactly a minute", MINUTE, "1m ago"],
  ["90 s, rounded down", 90 * SECOND, "1m ago"],
  ["59 min 59 s", HOUR - SECOND, "59m ago"],
  ["exactly an hour", HOUR, "1h ago"],
  ["23 h 59 min", DAY - MINUTE, "23h ago"],
  ["25 h", 25 * HOUR, "1d ago"],
  ["400 days", 400 * DAY, "400d ago"],
  ["a time in the future", -5 * MINUTE, "just now"],
])("%s ago reads %j", (_, elapsed, expected) => {
  expect(formatTimeAgo(NOW - elapsed, NOW)).toBe(expected);
});

test("without a given now it measures from the clock", () => {
  expect(formatTimeAgo(Date.now() - 2 * HOUR)).toBe("2h ago");
});
