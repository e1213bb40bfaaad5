// The guard every real program start goes through: it passes only in a
// namespace other than the one scripts/private-network started from.
import assert from "node:assert/strict";
import { readlinkSync } from "node:fs";
import { it } from "node:test";
import { assertLoopbackOnly } from "./privateNetwork";

it("refuses without the outside namespace named, and in that namespace itself", () => {
  const outside = process.env.KESTRUM_OUTSIDE_NETNS;
  assert.ok(outside, "run through scripts/private-network");
  try {
    assert.doesNotThrow(assertLoopbackOnly);
    for (const named of [undefined, readlinkSync("/proc/self/ns/net")]) {
      if (named === undefined) delete process.env.KESTRUM_OUTSIDE_NETNS;
      else process.env.KESTRUM_OUTSIDE_NETNS = named;
      assert.throws(assertLoopbackOnly, /not a network namespace of its own/);
    }
  } finally {
    process.env.KESTRUM_OUTSIDE_NETNS = outside;
  }
});
