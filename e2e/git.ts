// git in a test's repositories, as a fixed author, failing the test when git fails.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import type { App } from "./harness";

const IDENTITY = { GIT_AUTHOR_NAME: "Ada", GIT_AUTHOR_EMAIL: "ada@example.com", GIT_COMMITTER_NAME: "Ada", GIT_COMMITTER_EMAIL: "ada@example.com" };

export function git(app: App, folder: string, ...args: string[]): string {
  const result = spawnSync("git", ["-C", folder, ...args], { env: { ...app.env, ...IDENTITY }, encoding: "utf8" });
  assert.equal(result.status, 0, `git ${args.join(" ")}: ${result.stderr}`);
  return result.stdout.trim();
}
