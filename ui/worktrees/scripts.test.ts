import { describe, expect, it } from "vitest";
import { freePort, settingsOf } from "./scripts";

describe("freePort", () => {
  const cases: { name: string; held: number[]; port: number }[] = [
    { name: "none held: the first block", held: [], port: 3100 },
    { name: "the next block after the first", held: [3100], port: 3110 },
    { name: "a gap left by an archived task is used again", held: [3100, 3120], port: 3110 },
    { name: "a port inside a block holds the whole block", held: [3105], port: 3110 },
  ];
  for (const { name, held, port } of cases) it(name, () => expect(freePort(held)).toBe(port));
});

describe("settingsOf", () => {
  it("reads one pattern a line and leaves blank lines out", () => {
    expect(settingsOf({ setupScript: "npm ci", runScript: undefined, teardownScript: undefined, copyPatterns: ".env*\n\n  config/local.json \n" })).toEqual({
      setup: "npm ci",
      run: null,
      teardown: null,
      copy: [".env*", "config/local.json"],
    });
  });
});
